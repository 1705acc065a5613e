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
    pinsChanged(t);
}

void Pcf8574::powerCycle(Nanos t)
{
    latch = 0xFF;
    pinsChanged(t);
}

Lcd1602Module::Lcd1602Module()
{
    pinsChanged(Hd44780::LONG_AGO);
}

void Lcd1602Module::powerCycle(Nanos t)
{
    // The controller's internal reset, then the expander's pins come up high.
    lcd = Hd44780();
    Pcf8574::powerCycle(t);
}

void Lcd1602Module::pinsChanged(Nanos t)
{
    const uint8_t p = pins();
    const uint8_t db = uint8_t((p & backpack::DATA_MASK) >> backpack::DATA_SHIFT << DB4);
    lcd.pins(p & backpack::RS, p & backpack::RW, p & backpack::EN, db, t);
}

}  // namespace sim
