// SPDX-License-Identifier: MIT
#ifndef RUNCHECKS_H
#define RUNCHECKS_H

#include "condition.h"
#include "glassstates.h"
#include "displayreport.h"
#include "expectation.h"
#include "verdict.h"

#include "sim/devices.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

struct Options;

// The checks that the command line asks of a run: --expect FILE and
// --expect-line, --until and --fail-on, --fail-on-violation. The states
// the glass goes through are judged as they come; the rest on the module
// as the program left it. Each failure is one line for standard error,
//   expect: row1: got "Count: 2", want "Count: 3"
//   expect: never row0: ERROR: shown at 0.512 s: "ERROR 42"
//   fail-on: row0: ERROR: shown at 0.512 s: "ERROR 42"
//   violations: busy 1, strobe 0, setup 0; the first: <its log line>
// (with more modules on the line, "violations at 0x20: ..."). The states
// over time, --until and --fail-on watch the first module's glass.
class RunChecks
{
public:
    // Where the run stands on what --until and --fail-on watch for.
    enum class Live { Going, Matched, Failed };

    // Takes the checks of the command line, reading its --expect FILE
    // against the keys of a report of the module it describes; false,
    // with the message, for a file that cannot be read or is no
    // expectation, or a line or EXPR that is none.
    bool prepare(const Options &options, QString *error);

    // Whether states are to be judged while the program runs.
    bool watchesLive() const;
    // The states that the glass has come to, oldest first (none: it still
    // shows the last), with the module's entries now.
    void see(const std::vector<GlassStates::Shown> &states, const ReportEntries &now);
    Live live() const { return state; }
    // Whether a check has failed already: a fail-on or never shown, or a
    // timing violation under --fail-on-violation.
    bool failedAlready(const std::vector<LineModule> &modules) const;

    // Every check's verdict, the timing's last, on the module as it ended.
    QVector<Verdict> verdicts(const std::vector<LineModule> &modules, const ReportEntries &entries) const;
    // The lines for standard error: one for each verdict that failed.
    static QStringList failures(const QVector<Verdict> &verdicts);

private:
    struct Watched {
        Condition condition;
        bool held = false;
        QString got;        // what the state that held it showed, else the last state
        double time = -1;   // when that state began
    };
    static bool parseAll(const QStringList &texts, const char *option, const ReportKeys &keys,
                         QVector<Watched> *out, QString *error);
    void judge(const GlassStates::Shown *shown, const ReportEntries &entries);

    std::optional<Expectation> expectation;
    QVector<Watched> until;
    QVector<Watched> failOn;
    bool failOnViolation = false;
    sim::RomCode rom = sim::RomCode::A00;
    QString glassPrefix;    // the first module's keys' prefix where the line has more
    Live state = Live::Going;
    GlassStates::Shown latest;
    bool anyState = false;
};

#endif
