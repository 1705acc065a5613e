// SPDX-License-Identifier: MIT
#include "expectation.h"

#include "glasstimeline.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first control byte of a line (a NUL, a tab, an escape), or -1.
int controlByte(const QByteArray &line)
{
    // The cast matters where char is signed: the bytes of a multibyte UTF-8 character, 0x80 and
    // up, would otherwise be negative and pass for control bytes.
    for (char c : line)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F)
            return uint8_t(c);
    return -1;
}

// Its first word, and the rest after the blanks that follow it.
QString firstWord(const QString &line, QString *rest)
{
    // Only a space ends the word, so a line that starts with one has an empty first word.
    const int blank = line.indexOf(QLatin1Char(' '));
    *rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
    return blank < 0 ? line : line.left(blank);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

}  // namespace

// Sorts one line by its first word: `sequence`, `ever` and `never` each append to `overTime`,
// `then` extends its last entry, and anything else is a condition on the end state, kept in
// `final`. On false, `*why` says what was wrong.
bool Expectation::take(const QString &line, const ReportKeys &keys, QString *why)
{
    QString rest;
    const QString word = firstWord(line, &rest);
    if (word == QLatin1String("sequence")) {
        // -1 stands for a sequence without a time limit; "sequence within 2.5" gives 2.5.
        double within = -1;
        if (!rest.isEmpty()) {
            QString amount;
            bool ok = firstWord(rest, &amount) == QLatin1String("within");
            within = ok ? amount.toDouble(&ok) : -1;
            if (!ok || !(within > 0)) {
                *why = QStringLiteral("a sequence takes 'within SECONDS', more than 0, not '%1'").arg(rest);
                return false;
            }
        }
        // Asked before the append, since `complete` looks only at the last entry: afterwards it
        // would find the new, still empty sequence.
        if (!complete(why))
            return false;
        overTime.append(TimeExpectation(TimeExpectation::Kind::Sequence, within));
        return true;
    }
    const bool step = word == QLatin1String("then");
    const bool ever = word == QLatin1String("ever"), never = word == QLatin1String("never");
    // An `ever` or `never` line ends a sequence, as it becomes the last entry. A plain condition
    // in between does not, because it goes to `final`.
    if (step && (overTime.isEmpty() || overTime.last().what() != TimeExpectation::Kind::Sequence)) {
        *why = QStringLiteral("'then' follows a 'sequence' or another 'then'");
        return false;
    }
    // `then` is exempt, being the line that fills an empty sequence.
    if (!step && !complete(why))
        return false;
    Condition condition;
    // Without a keyword the whole line is the condition, its first word included.
    if (!condition.parse(step || ever || never ? rest : line, keys, why))
        return false;
    if (step || ever || never) {
        if (!keys.glassKeys().contains(condition.key())) {
            *why = QStringLiteral("the glass's states show rows, texts, codes, display, backlight and cursor, "
                                  "not %1")
                       .arg(condition.key());
            return false;
        }
        if (!step)
            overTime.append(TimeExpectation(ever ? TimeExpectation::Kind::Ever : TimeExpectation::Kind::Never));
        overTime.last().add(condition);
        return true;
    }
    // A key may stand once among the end conditions, but may recur in `then`, `ever` and `never`
    // lines.
    for (const Condition &c : final) {
        if (c.key() == condition.key()) {
            *why = QStringLiteral("%1 is given twice").arg(condition.key());
            return false;
        }
    }
    final.append(condition);
    return true;
}

// False only while the last entry is a sequence without steps. Looking at the last is enough,
// because `take` lets nothing but `then` follow an empty sequence.
bool Expectation::complete(QString *error) const
{
    if (overTime.isEmpty() || overTime.last().what() != TimeExpectation::Kind::Sequence || overTime.last().size() > 0)
        return true;
    *error = QStringLiteral("a sequence has no 'then' lines");
    return false;
}

// Stops at the first bad line, counted from 1 with blank lines and comments included; what earlier
// lines added stays in place.
bool Expectation::parse(const QByteArray &text, const ReportKeys &keys, QString *error)
{
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        QByteArray bytes = lines[n];
        // A CRLF line end is dropped first, or its 0x0D would be refused as a control byte.
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        QString why;
        const int control = controlByte(bytes);
        // Invalid bytes decode to replacement characters, so encoding the line again gives
        // different bytes; that is how the check below finds them.
        const QString line = QString::fromUtf8(bytes);
        if (control >= 0)
            why = QStringLiteral("it holds the control byte 0x%1").arg(control, 2, 16, QLatin1Char('0'));
        else if (line.toUtf8() != bytes)
            why = QStringLiteral("it is not UTF-8");
        else if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        else if (take(line, keys, &why))
            continue;
        *error = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
        return false;
    }
    // A sequence left empty by the last line shows only here, so its message has no line number.
    if (!complete(error))
        return false;
    if (isEmpty()) {
        *error = QStringLiteral("it holds no expectation");
        return false;
    }
    return true;
}

// `*error` must be empty on entry: the return statement takes an empty one as the sign that
// reading succeeded.
bool Expectation::read(const QByteArray &path, const ReportKeys &keys, QString *error)
{
    // Not blocking on a named pipe, which is no file to read.
    const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    struct stat st;
    QByteArray text;
    if (fstat(fd, &st) != 0) {
        *error = systemError(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? systemError(EISDIR) : QStringLiteral("it is no regular file");
    } else {
        // The size it says is not trusted: at most one byte more than allowed is read.
        text.resize(int(MAX_SIZE) + 1);
        // Reads may come up short, so they add up until the end of the file, an error or a full
        // buffer. A full buffer means `got` is MAX_SIZE + 1, hence too large.
        qint64 got = 0;
        ssize_t n = 0;
        while (got < text.size() && (n = ::read(fd, text.data() + got, size_t(text.size() - got))) > 0)
            got += n;
        if (n < 0)
            *error = systemError(errno);
        else if (got > MAX_SIZE)
            *error = QStringLiteral("it is larger than %1 bytes").arg(MAX_SIZE);
        text.resize(int(got));
    }
    close(fd);
    return error->isEmpty() && parse(text, keys, error);
}

// Trims the line, which `parse` does not, and leaves a sequence open so that later calls can add
// its `then` lines.
bool Expectation::add(const QString &line, const ReportKeys &keys, QString *error)
{
    QString why;
    if (take(line.trimmed(), keys, &why))
        return true;
    *error = QStringLiteral("'%1': %2").arg(line, why);
    return false;
}

// Feeds one glass state to the expectations over time; those in `final` are judged only in
// `verdicts`.
void Expectation::see(const GlassStates::Shown &shown, const ReportEntries &entries)
{
    for (TimeExpectation &t : overTime)
        t.see(shown, entries);
}

bool Expectation::broken() const
{
    for (const TimeExpectation &t : overTime)
        if (t.broken())
            return true;
    return false;
}

QStringList Expectation::mismatches(const ReportEntries &shown) const
{
    QStringList lines;
    for (const Verdict &v : verdicts(shown))
        if (!v.held)
            lines << v.message;
    return lines;
}

// Expectations over time come first, then the end conditions, each group in the order given.
// `shown` is used for the end conditions alone.
QVector<Verdict> Expectation::verdicts(const ReportEntries &shown) const
{
    QVector<Verdict> all;
    for (const TimeExpectation &t : overTime)
        all << t.verdict();
    for (const Condition &c : final) {
        Verdict v{c.text(), c.key(), c.wanted(), QString(), true};
        // `holds` fills in `v.got`, which the message below quotes, so it has to run first. A
        // verdict that held keeps an empty message.
        v.held = c.holds(shown, &v.got);
        if (!v.held)
            v.message = QStringLiteral("%1: got \"%2\", want \"%3\"").arg(c.key(), v.got, c.wanted());
        all << v;
    }
    return all;
}
