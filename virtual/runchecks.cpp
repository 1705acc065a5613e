// SPDX-License-Identifier: MIT
#include "runchecks.h"

#include "glasstimeline.h"
#include "operationtext.h"
#include "options.h"

#include "sim/devices.h"
#include "sim/modules.h"
#include "lcd/hex.h"

#include <QFile>

#include <memory>

namespace {

// The module's entries now, with those of the glass as `shown` shows them.
ReportEntries withGlass(ReportEntries entries, const ReportEntries &glass)
{
    // Works on its own copy and replaces values only: the order of the entries stays, and a glass
    // key that the report lacks is dropped.
    for (auto &[key, value] : entries)
        for (const auto &[k, v] : glass)
            if (k == key)
                value = v;
    return entries;
}

// The most log lines that one module's timing verdict quotes: 3 recorded violations give 3 lines,
// 25 give 10.
constexpr std::size_t LOG_EXCERPT = 10;

QString seconds(double t)
{
    return QString::number(t, 'f', 3) + QStringLiteral(" s");
}

}  // namespace

// Stops at the first text that does not parse; the conditions before it are already in *out by
// then.
bool RunChecks::parseAll(const QStringList &texts, const char *option, const ReportKeys &keys,
                         QVector<Watched> *out, QString *error)
{
    for (const QString &text : texts) {
        Watched w;
        QString why;
        if (!w.condition.parse(text, keys, &why)) {
            *error = QStringLiteral("bad %1 '%2': %3").arg(QLatin1String(option), text, why);
            return false;
        }
        out->append(w);
    }
    return true;
}

bool RunChecks::prepare(const Options &options, QString *error)
{
    failOnViolation = options.failOnViolation;
    rom = options.rom;
    // The keys of a report of modules such as the command line describes.
    std::vector<std::unique_ptr<sim::Device>> made;
    // These are plain pointers into the devices that `made` owns, so `made` has to live until
    // lineEntries() has read them.
    std::vector<LineModule> line;
    for (const Options::Module &m : options.modules) {
        made.push_back(sim::makeModule(m.setup));
        line.push_back({m.address, dynamic_cast<const sim::DisplayModule *>(made.back().get())});
    }
    QStringList names;
    for (const auto &entry : lineEntries(line, {}))
        names << entry.first;
    // Only a line of several modules needs the prefix, which is the first module's address. It is
    // set before the keys are built, and see() and judge() use the same prefix later, so that the
    // glass entries match those keys.
    if (line.size() > 1)
        glassPrefix = QStringLiteral("0x%1/").arg(QString::fromStdString(lcd::hex(unsigned(line.front().address))));
    const ReportKeys keys(names, glassPrefix, options.glass, options.rom);
    if (!parseAll(options.checks.until, "--until", keys, &until, error)
        || !parseAll(options.checks.failOn, "--fail-on", keys, &failOn, error))
        return false;
    QString why;
    if (!options.expectFile.isEmpty()) {
        expectation.emplace();
        if (!expectation->read(options.expectFile, keys, &why)) {
            *error = QStringLiteral("cannot take the expectation %1: %2").arg(QFile::decodeName(options.expectFile), why);
            return false;
        }
    }
    if (!options.checks.expectLines.isEmpty()) {
        // Lines given by option add to an expectation already read from the file; a second
        // emplace() would throw that one away.
        if (!expectation)
            expectation.emplace();
        for (const QString &line : options.checks.expectLines) {
            if (!expectation->add(line, keys, &why)) {
                *error = QStringLiteral("bad --expect-line %1").arg(why);
                return false;
            }
        }
        // Asked only after the last line has been added, as the lines together make up the
        // expectation.
        if (!expectation->complete(&why)) {
            *error = QStringLiteral("bad --expect-line: %1").arg(why);
            return false;
        }
    }
    return true;
}

bool RunChecks::watchesLive() const
{
    return !until.isEmpty() || !failOn.isEmpty() || (expectation && expectation->watchesHistory());
}

// Judges one state of the glass, or with a null `shown` the entries alone, whose time then counts
// as 0. The expectation comes before the early return, so it goes on seeing states after the live
// conditions have been decided.
void RunChecks::judge(const GlassStates::Shown *shown, const ReportEntries &entries)
{
    const double time = shown ? jsonSeconds(shown->since) : 0;
    if (shown && expectation)
        expectation->see(*shown, glassEntries(*shown, rom, glassPrefix));
    // The first decision stands: from here on the state and the values kept for the verdicts no
    // longer change.
    if (state != Live::Going)
        return;
    // No break at the first hit, so every condition that holds in this state is marked and gets
    // its own failure message.
    for (Watched &w : failOn) {
        if (w.condition.holds(entries, &w.got)) {
            w.held = true;
            w.time = time;
            state = Live::Failed;
        }
    }
    // All --until conditions must hold in the same state, not one after another; with none given,
    // nothing can match.
    bool all = !until.isEmpty();
    for (Watched &w : until) {
        // holds() stands left of && so that it runs, and refreshes `got`, even after an earlier
        // condition has failed.
        all = w.condition.holds(entries, &w.got) && all;
        w.time = time;
    }
    // Where a --fail-on and all --until conditions hold in the same state, the failure wins, as
    // the state is then Failed already.
    if (all && state == Live::Going) {
        for (Watched &w : until)
            w.held = true;
        state = Live::Matched;
    }
}

// Each new glass state is judged in turn, so one that was shown only briefly between two calls
// still counts. The entries that are not the glass's come from `now` for all of them.
void RunChecks::see(const std::vector<GlassStates::Shown> &states, const ReportEntries &now)
{
    for (const GlassStates::Shown &shown : states) {
        latest = shown;
        anyState = true;
        judge(&shown, withGlass(now, glassEntries(shown, rom, glassPrefix)));
    }
    // Without a new state the other entries may still have changed, so they are judged with the
    // glass last shown, or as they are before any was.
    if (states.empty())
        judge(nullptr, anyState ? withGlass(now, glassEntries(latest, rom, glassPrefix)) : now);
}

// An --until not yet met is no failure here, since a later state may still meet it.
bool RunChecks::failedAlready(const std::vector<LineModule> &modules) const
{
    bool violated = false;
    for (const LineModule &m : modules)
        violated = violated || m.module->controller().violatingOperations() > 0;
    return state == Live::Failed || (expectation && expectation->broken()) || (failOnViolation && violated);
}

QVector<Verdict> RunChecks::verdicts(const std::vector<LineModule> &modules, const ReportEntries &entries) const
{
    QVector<Verdict> all;
    if (expectation)
        for (Verdict v : expectation->verdicts(entries)) {
            // Only failure messages get the option's name in front; a verdict that held keeps its
            // message as it came.
            if (!v.held)
                v.message = QStringLiteral("expect: ") + v.message;
            all << v;
        }
    for (const Watched &w : failOn) {
        // The sense is turned round: the verdict holds when the condition was never seen to hold.
        Verdict v{QStringLiteral("fail-on ") + w.condition.text(), w.condition.key(), w.condition.wanted(), w.got,
                  !w.held};
        if (w.held)
            v.message = QStringLiteral("fail-on: %1: shown at %2: \"%3\"").arg(w.condition.text(), seconds(w.time), w.got);
        all << v;
    }
    for (const Watched &w : until) {
        Verdict v{QStringLiteral("until ") + w.condition.text(), w.condition.key(), w.condition.wanted(), w.got,
                  w.held};
        if (!v.held)
            v.message = QStringLiteral("until: %1: not shown; the last state: \"%2\"").arg(w.condition.text(), w.got);
        all << v;
    }
    for (const LineModule &m : modules) {
        if (!failOnViolation)
            break;
        const sim::Hd44780 &lcd = m.module->controller();
        const QString where = modules.size() == 1
            ? QString()
            : QStringLiteral(" at 0x%1").arg(QString::fromStdString(lcd::hex(unsigned(m.address))));
        Verdict v{QStringLiteral("timing") + where, QString(), QStringLiteral("0"),
                  QString::number(lcd.violatingOperations()), lcd.violatingOperations() == 0};
        // front() needs at least one entry, so it is read only when a violation was counted. The
        // log line goes in with the last arg(), so a percent sign in it cannot be taken for a
        // place marker.
        if (!v.held)
            v.message = QStringLiteral("violations%1: busy %2, strobe %3, setup %4; the first: %5")
                            .arg(where)
                            .arg(lcd.busyViolations())
                            .arg(lcd.enableViolations())
                            .arg(lcd.setupViolations())
                            .arg(logLine(lcd.firstViolations().front(), lcd.romCode()).trimmed());
        // The log's lines of the first operations that broke a rule.
        for (std::size_t i = 0; i < lcd.firstViolations().size() && i < LOG_EXCERPT; ++i)
            v.output += logLine(lcd.firstViolations()[i], lcd.romCode()) + QLatin1Char('\n');
        all << v;
    }
    return all;
}

// An empty list means that every verdict held.
QStringList RunChecks::failures(const QVector<Verdict> &verdicts)
{
    QStringList lines;
    for (const Verdict &v : verdicts)
        if (!v.held)
            lines << v.message;
    return lines;
}
