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

bool Lcd1602Module::Shown::sameAs(const Shown &other) const
{
    return rows == other.rows && displayOn == other.displayOn && backlight == other.backlight
        && cursorOn == other.cursorOn && blinkOn == other.blinkOn && cursorRow == other.cursorRow
        && cursorColumn == other.cursorColumn;
}

Lcd1602Module::Lcd1602Module(Glass glass, RomCode rom) : glassSize(glass), lcd(rom)
{
    pinsChanged(Hd44780::LONG_AGO);
    current = look();
    seenBacklight = backlight();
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
    followGlass(t, true);
}

void Lcd1602Module::pinsChanged(Nanos t)
{
    const uint8_t p = pins();
    const uint8_t db = uint8_t((p & backpack::DATA_MASK) >> backpack::DATA_SHIFT << DB4);
    lcd.pins(p & backpack::RS, p & backpack::RW, p & backpack::EN, db, t);
    if (t != Hd44780::LONG_AGO)
        followGlass(t, false);
}

Lcd1602Module::Shown Lcd1602Module::look() const
{
    Shown s;
    s.displayOn = lcd.displayOn();
    s.backlight = backlight();
    for (int r = 0; r < glassSize.rows; ++r)
        s.rows.push_back(s.displayOn ? row(r) : std::string(std::size_t(glassSize.columns), ' '));
    if (s.displayOn) {
        s.cursorOn = lcd.cursorOn();
        s.blinkOn = lcd.blinkOn();
    }
    if (s.cursorOn || s.blinkOn) {
        s.cursorRow = cursorRow();
        s.cursorColumn = cursorColumn();
    }
    return s;
}

// Only an operation of the controller or the backlight changes what the
// glass shows; a state that gives way after SETTLE_TIME or more is kept.
void Lcd1602Module::followGlass(Nanos t, bool changed)
{
    if (!changed && lcd.operationCount() == seenOperations && backlight() == seenBacklight)
        return;
    seenOperations = lcd.operationCount();
    seenBacklight = backlight();
    Shown now = look();
    if (now.sameAs(current))
        return;
    if (t - current.since >= SETTLE_TIME && (settled.empty() || !settled.items().back().sameAs(current)))
        settled.add(std::move(current));
    current = std::move(now);
    current.since = t;
}

uint8_t Lcd1602Module::inputs(Nanos t)
{
    const uint8_t db = lcd.output(t);
    return uint8_t(((db >> DB4) << backpack::DATA_SHIFT) | ~backpack::DATA_MASK);
}

}  // namespace sim
