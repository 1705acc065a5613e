// SPDX-License-Identifier: MIT
#include "sim/devices.h"

namespace sim {

void Pcf8574::sendByte(uint8_t byte, Nanos t)
{
    latch = byte;
    pinsChanged(t);
}

Lcd1602Module::Lcd1602Module()
{
    pinsChanged(0);
}

void Lcd1602Module::pinsChanged(Nanos t)
{
    uint8_t p = pins();
    lcd.pins(p & 0x01, p & 0x02, p & 0x04, uint8_t(p & 0xF0), t);
}

}  // namespace sim
