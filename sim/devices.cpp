// SPDX-License-Identifier: MIT
#include "sim/devices.h"

namespace sim {

namespace {

// Bit of DB4 in the controller's data byte DB0 to DB7.
constexpr int DB4 = 4;
// DB0 to DB3, which a backpack leaves open: the controller's pull-ups hold them high.
constexpr uint8_t DB0_DB3 = 0x0F;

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

DisplayModule::DisplayModule(Glass glass, RomCode rom, Hd44780::ExecutionTimes times)
    : lcd(rom, times), glassSize(glass)
{
}

void DisplayModule::resetController()
{
    const std::size_t history = lcd.historyLimit();
    lcd = Hd44780(lcd.romCode(), lcd.executionTimes());
    lcd.setHistoryLimit(history);
}

void DisplayModule::setWatcher(Watcher *w)
{
    watcher.watcher = w;
    if (w)
        w->begin(*this);
}

void DisplayModule::tellWatcher(Nanos t, bool reset)
{
    if (watcher.watcher)
        watcher.watcher->changed(*this, t, reset);
}

Lcd1602Module::Lcd1602Module(Glass glass, RomCode rom, Backpack board)
    : DisplayModule(glass, rom), board(board)
{
    pinsChanged(Hd44780::LONG_AGO);
}

void Lcd1602Module::powerCycle(Nanos t)
{
    // The expander's pins come up high and the controller resets itself:
    // as in a new module, the levels it powers up with stand since then.
    Pcf8574::powerCycle(t);
    resetController();
    pinsChanged(Hd44780::LONG_AGO);
    tellWatcher(t, true);
}

// The controller sees the lines as the backpack wires them, a stuck data
// line at its level, and R/W low where it is tied to ground.
void Lcd1602Module::pinsChanged(Nanos t)
{
    if (!board.moduleFitted)
        return;
    const backpack::Wiring &w = board.wiring;
    const uint8_t p = pins();
    const uint8_t db = uint8_t((((backpack::dataNibble(w, p) << DB4) | DB0_DB3) & ~board.stuckLow) | board.stuckHigh);
    const bool rw = !board.rwGrounded && (p & backpack::pin(w.rw));
    lcd.pins(p & backpack::pin(w.rs), rw, p & backpack::pin(w.en), db, t);
    noteConflict(t);
    if (t != Hd44780::LONG_AGO)
        tellWatcher(t, false);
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
    DisplayModule::noteConflict(now);
}

}  // namespace sim
