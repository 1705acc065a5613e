// SPDX-License-Identifier: MIT
#include "displayreport.h"

#include "characterrom.h"
#include "operationtext.h"

#include "sim/devices.h"
#include "sim/hex.h"

namespace {

const QString FULL_BLOCK = QStringLiteral("\u2588");

QString cells(const std::string &codes)
{
    QString text;
    for (char c : codes) {
        const uint8_t code = uint8_t(c);
        text += CharacterRom::isCgram(code) ? FULL_BLOCK : CharacterRom::text(code);
    }
    return text;
}

}  // namespace

QString displayReport(const sim::Lcd1602Module &module)
{
    const auto &lcd = module.controller();
    return QStringLiteral("row0: %1\nrow1: %2\naddress: 0x%3\ndisplay: %4\nbusy-violations: %5\n")
        .arg(cells(lcd.row(0)), cells(lcd.row(1)), QString::fromStdString(sim::hex(lcd.addressCounter())),
             onOff(lcd.displayOn()))
        .arg(lcd.busyViolations());
}
