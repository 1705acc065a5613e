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

Lcd1602Module::Lcd1602Module(Glass glass, RomCode rom, Backpack board)
    : glassSize(glass), board(board), lcd(rom)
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

// The controller sees the lines as the backpack wires them, a stuck data
// line at its level, and R/W low where it is tied to ground.
void Lcd1602Module::pinsChanged(Nanos t)
{
    if (!board.moduleFitted)
        return;
    const backpack::Wiring &w = board.wiring;
    const uint8_t p = pins();
    const uint8_t db = uint8_t(((backpack::dataNibble(w, p) << DB4) & ~board.stuckLow) | board.stuckHigh);
    const bool rw = !board.rwGrounded && (p & backpack::pin(w.rw));
    lcd.pins(p & backpack::pin(w.rs), rw, p & backpack::pin(w.en), db, t);
    noteConflict(t);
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

// A pin written 0 reads 0, one written 1 what the controller drives on
// it; a stuck data line reads its level whatever drives it, and a loaded
// backlight pin reads low.
uint8_t Lcd1602Module::levels(Nanos t)
{
    uint8_t p = pins();
    if (board.moduleFitted) {
        const uint8_t db = lcd.output(t);
        p &= uint8_t(backpack::dataPins(board.wiring, db >> DB4) | ~backpack::dataMask(board.wiring));
        noteConflict(t);
    }
    if (board.backlightLoad)
        p &= uint8_t(~backpack::pin(board.wiring.backlight));
    return uint8_t((p & ~stuckPins(board.stuckLow)) | stuckPins(board.stuckHigh));
}

uint8_t Lcd1602Module::stuckPins(uint8_t lines) const
{
    return backpack::dataPins(board.wiring, lines >> DB4);
}

// A conflict begins when the controller drives a line high that the
// expander pulls low; a stuck line is held by its fault, not by either.
void Lcd1602Module::noteConflict(Nanos t)
{
    bool now = false;
    if (lcd.drivesData()) {
        const uint8_t high = backpack::dataPins(board.wiring, lcd.driven(t) >> DB4);
        now = high & ~pins() & ~stuckPins(board.stuckLow | board.stuckHigh);
    }
    conflicts += now && !conflicting;
    conflicting = now;
}

}  // namespace sim
