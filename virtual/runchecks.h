// SPDX-License-Identifier: MIT
#ifndef RUNCHECKS_H
#define RUNCHECKS_H

#include "displayreport.h"
#include "expectation.h"

#include <QString>
#include <QStringList>

#include <optional>

struct Options;

namespace sim {
class DisplayModule;
}

// The checks that the command line asks of a run (--expect,
// --fail-on-violation), made on the display module as the program left
// it: each failure is one line for standard error,
//   expect: row1: got "Count: 2", want "Count: 3"
//   violations: busy 1, strobe 0, setup 0; the first: <its log line>
// (with more modules on the line, "violations at 0x20: ...").
class RunChecks
{
public:
    // Takes the checks of the command line, reading its --expect FILE
    // against the keys of a report of the module it describes; false,
    // with the reason, when the file cannot be read or is no report.
    bool prepare(const Options &options, QString *error);

    // Of the modules on the line, with the entries of their report.
    QStringList failures(const std::vector<LineModule> &modules, const ReportEntries &entries) const;

private:
    std::optional<Expectation> expectation;
    bool failOnViolation = false;
};

#endif
