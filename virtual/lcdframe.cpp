// SPDX-License-Identifier: MIT
#include "lcdframe.h"

#include "sim/devices.h"

#include <algorithm>

namespace {
// Copies a display module's visible state into a frame and works out from that copy which dots are
// lit. Once capture has returned, glyph and dots read only the frame, so drawing does not touch
// the module again.
constexpr uint8_t ALL_DOTS = 0x1F;
constexpr int CURSOR_LINE = 7;
}

LcdFrame::LcdFrame()
{
    // Neither array has an initialiser of its own; without this a frame not yet captured would
    // hold indeterminate codes and patterns.
    for (auto &row : codes)
        row.fill(' ');
    cgram.fill(0);
}

LcdFrame LcdFrame::capture(const sim::DisplayModule &module)
{
    const auto &lcd = module.controller();
    LcdFrame f;
    // The glasses that modules come with fit the frame: 40 cells in a row at most, four rows.
    f.glass = {std::min(module.glass().columns, MAX_COLUMNS), std::min(module.glass().rows, MAX_ROWS)};
    f.rom = lcd.romCode();
    f.backlight = module.backlight();
    f.colour = module.backlightColour();
    f.displayOn = lcd.displayOn();
    f.cursorOn = lcd.cursorOn();
    f.blinkOn = lcd.blinkOn();
    f.cursorRow = module.cursorRow();
    f.cursorColumn = module.cursorColumn();
    f.displayShift = lcd.displayShift();
    for (int r = 0; r < f.rows(); ++r) {
        std::string cells = module.row(r);
        for (int c = 0; c < f.columns(); ++c)
            f.codes[r][c] = uint8_t(cells[std::size_t(c)]);
    }
    for (int a = 0; a < int(f.cgram.size()); ++a)
        f.cgram[a] = lcd.cgram(a);
    return f;
}

CharacterRom::Glyph LcdFrame::glyph(uint8_t code) const
{
    if (!CharacterRom::isCgram(code))
        return CharacterRom::glyph(code, rom);
    // 5x8 font: eight patterns of eight rows; codes 8 to 15 mirror 0 to 7.
    CharacterRom::Glyph g;
    // Code 0x0A gives pattern 2, bytes 16 to 23. The mask drops the upper three bits, as a cell is
    // five dots wide.
    for (int row = 0; row < 8; ++row)
        g[row] = cgram[(code & 0x07) * 8 + row] & ALL_DOTS;
    return g;
}

CharacterRom::Glyph LcdFrame::dots(int row, int column, bool blinkPhase) const
{
    CharacterRom::Glyph g{};
    if (!displayOn)
        return g;
    g = glyph(codes[row][column]);
    // A cursor outside the window has row or column -1, which matches no cell.
    if (row != cursorRow || column != cursorColumn)
        return g;
    // With both cursors on, the block covers the underline in its phase and the underline shows in
    // the other.
    if (blinkOn && blinkPhase)
        g.fill(ALL_DOTS);
    else if (cursorOn)
        g[CURSOR_LINE] = ALL_DOTS;
    return g;
}
