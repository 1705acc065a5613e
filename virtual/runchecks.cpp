// SPDX-License-Identifier: MIT
#include "runchecks.h"

#include "operationtext.h"
#include "options.h"

#include "sim/devices.h"

bool RunChecks::prepare(const Options &options, QString *error)
{
    failOnViolation = options.failOnViolation;
    if (options.expectFile.isEmpty())
        return true;
    QStringList keys;
    for (const auto &entry : reportEntries(sim::Lcd1602Module(options.glass, options.rom), {}))
        keys << entry.first;
    expectation.emplace();
    return expectation->read(options.expectFile, keys, error);
}

QStringList RunChecks::failures(const sim::Lcd1602Module &module, const ReportEntries &entries) const
{
    QStringList lines;
    if (expectation)
        for (const QString &mismatch : expectation->mismatches(entries))
            lines << QStringLiteral("expect: ") + mismatch;
    const sim::Hd44780 &lcd = module.controller();
    if (failOnViolation && lcd.violatingOperations() > 0)
        lines << QStringLiteral("violations: busy %1, strobe %2, setup %3; the first: %4")
                     .arg(lcd.busyViolations())
                     .arg(lcd.enableViolations())
                     .arg(lcd.setupViolations())
                     .arg(logLine(lcd.firstViolations().front(), lcd.romCode()).trimmed());
    return lines;
}
