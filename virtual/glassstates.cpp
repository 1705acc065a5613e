// SPDX-License-Identifier: MIT
#include "glassstates.h"

#include <utility>

// Follows a module's glass and keeps the states that lasted. begin() takes the starting state;
// changed() looks again when a count or setting has moved, and if the glass differs it closes the
// current state at time t and starts the next. Both get their states from look(), and sameAs()
// compares them without `since`.
bool GlassStates::Shown::sameAs(const Shown &other) const
{
    return rows == other.rows && displayOn == other.displayOn && backlight == other.backlight
        && cursorOn == other.cursorOn && blinkOn == other.blinkOn && cursorRow == other.cursorRow
        && cursorColumn == other.cursorColumn && colour == other.colour && buttons == other.buttons;
}

void GlassStates::begin(const sim::DisplayModule &module)
{
    current = look(module);
    seenOperations = module.controller().operationCount();
    seenBacklight = module.backlight();
    seenColour = module.backlightColour();
    seenButtons = module.buttonsPressed();
    settled.setLimit(module.controller().historyLimit());
}

GlassStates::Shown GlassStates::look(const sim::DisplayModule &module)
{
    const sim::Hd44780 &lcd = module.controller();
    const sim::Glass &glass = module.glass();
    Shown s;
    s.displayOn = lcd.displayOn();
    s.backlight = module.backlight();
    s.colour = module.backlightColour();
    s.buttons = module.buttonsPressed();
    // Rows read as blank while the display is off, so writing to its memory then makes no new
    // state.
    for (int r = 0; r < glass.rows; ++r)
        s.rows.push_back(s.displayOn ? module.row(r) : std::string(std::size_t(glass.columns), ' '));
    if (s.displayOn) {
        s.cursorOn = lcd.cursorOn();
        s.blinkOn = lcd.blinkOn();
    }
    if (s.cursorOn || s.blinkOn) {
        s.cursorRow = module.cursorRow();
        s.cursorColumn = module.cursorColumn();
    }
    return s;
}

// Only an operation of the controller, the backlight, a button or a loss
// of power changes what the glass shows; a state that gives way after SETTLE_TIME
// or more is kept.
void GlassStates::changed(const sim::DisplayModule &module, sim::Nanos t, bool reset)
{
    const sim::Hd44780 &lcd = module.controller();
    if (!reset && lcd.operationCount() == seenOperations && module.backlight() == seenBacklight
        && module.backlightColour() == seenColour && module.buttonsPressed() == seenButtons)
        return;
    seenOperations = lcd.operationCount();
    seenBacklight = module.backlight();
    seenColour = module.backlightColour();
    seenButtons = module.buttonsPressed();
    Shown now = look(module);
    // `since` stays as it was, so rewriting the same text does not restart the time held.
    if (now.sameAs(current))
        return;
    // With A from 0 to 30 ms, B to 35 and A again to 80, A is kept at 30, B is too brief, and the
    // second A repeats the last one kept, so it is not added.
    if (t - current.since >= SETTLE_TIME && (settled.empty() || !settled.items().back().sameAs(current)))
        settled.add(std::move(current));
    // look() leaves `since` at 0, so it is set after the move.
    current = std::move(now);
    current.since = t;
}
