// SPDX-License-Identifier: MIT
#include "runchecks.h"

#include "operationtext.h"
#include "options.h"

#include "sim/devices.h"
#include "sim/modules.h"
#include "lcd/hex.h"

#include <memory>

bool RunChecks::prepare(const Options &options, QString *error)
{
    failOnViolation = options.failOnViolation;
    if (options.expectFile.isEmpty())
        return true;
    // The keys of a report of modules such as the command line describes.
    std::vector<std::unique_ptr<sim::Device>> made;
    std::vector<LineModule> line;
    for (const Options::Module &m : options.modules) {
        made.push_back(sim::makeModule(m.spec));
        line.push_back({m.address, dynamic_cast<const sim::DisplayModule *>(made.back().get())});
    }
    QStringList keys;
    for (const auto &entry : lineEntries(line, {}))
        keys << entry.first;
    expectation.emplace();
    return expectation->read(options.expectFile, keys, error);
}

QStringList RunChecks::failures(const std::vector<LineModule> &modules, const ReportEntries &entries) const
{
    QStringList lines;
    if (expectation)
        for (const QString &mismatch : expectation->mismatches(entries))
            lines << QStringLiteral("expect: ") + mismatch;
    for (const LineModule &m : modules) {
        const sim::Hd44780 &lcd = m.module->controller();
        if (!failOnViolation || lcd.violatingOperations() == 0)
            continue;
        const QString where = modules.size() == 1
            ? QString()
            : QStringLiteral(" at 0x%1").arg(QString::fromStdString(lcd::hex(unsigned(m.address))));
        lines << QStringLiteral("violations%1: busy %2, strobe %3, setup %4; the first: %5")
                     .arg(where)
                     .arg(lcd.busyViolations())
                     .arg(lcd.enableViolations())
                     .arg(lcd.setupViolations())
                     .arg(logLine(lcd.firstViolations().front(), lcd.romCode()).trimmed());
    }
    return lines;
}
