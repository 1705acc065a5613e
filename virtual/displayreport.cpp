// SPDX-License-Identifier: MIT
#include "displayreport.h"

#include "characterrom.h"
#include "operationtext.h"

#include "sim/devices.h"
#include "lcd/hex.h"

namespace {

const QString FULL_BLOCK = QStringLiteral("\u2588");

QString cells(const std::string &codes, sim::RomCode rom)
{
    QString text;
    for (char c : codes) {
        const uint8_t code = uint8_t(c);
        text += CharacterRom::isCgram(code) ? FULL_BLOCK : CharacterRom::text(code, rom);
    }
    return text;
}

}  // namespace

QString displayReport(const sim::Lcd1602Module &module)
{
    const auto &lcd = module.controller();
    QString report;
    for (int r = 0; r < module.glass().rows; ++r)
        report += QStringLiteral("row%1: %2\n").arg(r).arg(cells(module.row(r), lcd.romCode()));
    report += QStringLiteral("address: 0x%1\ndisplay: %2\nbusy-violations: %3\n")
                  .arg(QString::fromStdString(lcd::hex(lcd.addressCounter())), onOff(lcd.displayOn()))
                  .arg(lcd.busyViolations());
    // The backpack: the wiring in use, and the read cycles that fought the expander.
    report += QStringLiteral("wiring: %1\npin-conflicts: %2\n")
                  .arg(QString::fromStdString(backpack::notation(module.backpack().wiring)))
                  .arg(module.pinConflicts());
    return report;
}
