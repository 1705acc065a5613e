// SPDX-License-Identifier: MIT
#include "junitfile.h"

#include <QDateTime>
#include <QXmlStreamWriter>

#include <unistd.h>

namespace {

// Builds a run's JUnit document in memory with a stream writer and returns it as bytes. The
// failures are counted first, then come the suite, its properties and a testcase for each verdict,
// in the order given. Text from the run and the host name pass through xmlText on their way into
// the document.
const QString SUITE = QStringLiteral("lcd1602-virtual");

QString hostName()
{
    // The buffer starts zeroed and its last byte is withheld from gethostname, so a name cut short
    // still ends in a null. A failed call or an empty name gives "localhost".
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && name[0] ? QString::fromLocal8Bit(name) : QStringLiteral("localhost");
}

// XML 1.0 takes no control characters but tab, newline and return: a
// row's CGRAM code shown as text cannot reach the file as one.
QString xmlText(QString text)
{
    // Replaced one for one, so the text keeps its length and a row its columns: 0x01 becomes
    // U+FFFD, while 0x0A stays.
    for (QChar &c : text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            c = QChar(0xFFFD);
    return text;
}

}  // namespace

QByteArray junit::xml(const QVector<Verdict> &verdicts, const Run &run)
{
    // Counted ahead of the writing, since the totals are attributes of the opening elements and
    // the writer cannot go back to them.
    int failures = 0;
    for (const Verdict &v : verdicts)
        failures += v.held ? 0 : 1;
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), SUITE);
    w.writeAttribute(QStringLiteral("tests"), QString::number(verdicts.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    // Fixed notation with three decimals: 1.5 seconds is written as 1.500, never with an exponent.
    w.writeAttribute(QStringLiteral("time"), QString::number(run.seconds, 'f', 3));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), xmlText(run.program));
    w.writeAttribute(QStringLiteral("tests"), QString::number(verdicts.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("time"), QString::number(run.seconds, 'f', 3));
    w.writeAttribute(QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    w.writeAttribute(QStringLiteral("hostname"), xmlText(hostName()));
    w.writeStartElement(QStringLiteral("properties"));
    const std::pair<const char *, QString> properties[] = {
        {"program-status", QString::number(run.programStatus)},
        {"timed-out", QLatin1String(run.timedOut ? "true" : "false")},
        {"status", QString::number(run.status)}};
    for (const auto &[name, value] : properties) {
        // An empty element still takes the attributes written next and closes itself, so the loop
        // needs no end call; the one after it closes the properties.
        w.writeEmptyElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), QLatin1String(name));
        w.writeAttribute(QStringLiteral("value"), value);
    }
    w.writeEndElement();
    for (const Verdict &v : verdicts) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), SUITE);
        w.writeAttribute(QStringLiteral("name"), xmlText(v.name));
        w.writeAttribute(QStringLiteral("time"), QStringLiteral("0"));
        if (!v.held) {
            w.writeStartElement(QStringLiteral("failure"));
            w.writeAttribute(QStringLiteral("message"), xmlText(v.message));
            w.writeAttribute(QStringLiteral("type"), v.key.isEmpty() ? QStringLiteral("timing") : QStringLiteral("mismatch"));
            w.writeCharacters(xmlText(v.message));
            w.writeEndElement();
        }
        // Written for held verdicts too, after the failure element if there is one.
        if (!v.output.isEmpty())
            w.writeTextElement(QStringLiteral("system-out"), xmlText(v.output));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}
