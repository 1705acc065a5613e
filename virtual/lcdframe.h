// SPDX-License-Identifier: MIT
#ifndef LCDFRAME_H
#define LCDFRAME_H

#include "characterrom.h"

#include "sim/hd44780model.h"

#include <array>
#include <cstdint>

namespace sim {
class DisplayModule;
}

// What the glass of a display module shows at one moment: the codes of the
// visible cells through the display shift, the cursor, the CGRAM patterns,
// the backlight, and the glass's size and the ROM that the cells are drawn
// from. The widget draws exactly this.
class LcdFrame
{
public:
    static constexpr int MAX_ROWS = 4;
    static constexpr int MAX_COLUMNS = 40;

    LcdFrame();
    static LcdFrame capture(const sim::DisplayModule &module);

    int rows() const { return glass.rows; }
    int columns() const { return glass.columns; }
    uint8_t code(int row, int column) const { return codes[row][column]; }
    // The dots lit in a cell, with the underline cursor and, in the blink
    // phase, the block of the blinking cursor; none while the display is off.
    CharacterRom::Glyph dots(int row, int column, bool blinkPhase) const;
    // The character pattern of a code: CGRAM for 0x00 to 0x0F, else the ROM.
    CharacterRom::Glyph glyph(uint8_t code) const;

    sim::Glass glass;
    sim::RomCode rom = sim::RomCode::A00;
    bool backlight = false;
    int colour = -1;            // an RGB backlight's 0xRRGGBB; -1 for one that is on or off
    bool displayOn = false;
    bool cursorOn = false;
    bool blinkOn = false;
    int cursorRow = -1;         // -1: the cursor stands outside the window
    int cursorColumn = -1;
    int displayShift = 0;

private:
    std::array<std::array<uint8_t, MAX_COLUMNS>, MAX_ROWS> codes;
    std::array<uint8_t, sim::Hd44780::CGRAM_SIZE> cgram;
};

#endif
