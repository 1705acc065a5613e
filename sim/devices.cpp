// SPDX-License-Identifier: MIT
#include "sim/devices.h"

namespace sim {

namespace {

// Bit of DB4 in the controller's data byte DB0 to DB7.
constexpr int DB4 = 4;

}  // namespace

void Pcf8574::sendByte(uint8_t byte, Nanos t)
{
    latch = byte;
    changedAt = t;
    pinsChanged(t);
}

void Pcf8574::powerCycle(Nanos t)
{
    latch = 0xFF;
    changedAt = t;
    pinsChanged(t);
}

Lcd1602Module::Lcd1602Module(Glass glass, RomCode rom) : glassSize(glass), lcd(rom)
{
    pinsChanged(Hd44780::LONG_AGO);
}

void Lcd1602Module::powerCycle(Nanos t)
{
    // The expander's pins come up high and the controller resets itself:
    // as in a new module, the levels it powers up with stand since then.
    // The chip keeps its ROM, the model its bound on the history.
    Pcf8574::powerCycle(t);
    const std::size_t history = lcd.historyLimit();
    lcd = Hd44780(lcd.romCode());
    lcd.setHistoryLimit(history);
    pinsChanged(Hd44780::LONG_AGO);
}

void Lcd1602Module::pinsChanged(Nanos t)
{
    const uint8_t p = pins();
    const uint8_t db = uint8_t((p & backpack::DATA_MASK) >> backpack::DATA_SHIFT << DB4);
    lcd.pins(p & backpack::RS, p & backpack::RW, p & backpack::EN, db, t);
}

uint8_t Lcd1602Module::inputs(Nanos t)
{
    const uint8_t db = lcd.output(t);
    return uint8_t(((db >> DB4) << backpack::DATA_SHIFT) | ~backpack::DATA_MASK);
}

}  // namespace sim
