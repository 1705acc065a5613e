// SPDX-License-Identifier: MIT
#include "sim/hd44780model.h"

#include "lcd/hd44780.h"

#include <cstring>

using namespace hd44780;

namespace sim {

namespace {

constexpr Nanos US = 1000;
// Execution times at the datasheet's 270 kHz clock.
constexpr Nanos EXEC_SHORT = 37 * US;
constexpr Nanos EXEC_LONG = 1520 * US;          // Clear Display, Return Home
// Waits of the initialisation by instruction, after the first and the second
// 8-bit Function Set.
constexpr Nanos INIT_FIRST_WAIT = 4100 * US;
constexpr Nanos INIT_SECOND_WAIT = 100 * US;

constexpr uint8_t BLANK = 0x20;

}  // namespace

Hd44780::Hd44780()
{
    // Internal reset at power-on: display cleared and off, 8-bit interface,
    // one line, address advancing.
    memset(ddram, BLANK, sizeof ddram);
    memset(cgramData, 0, sizeof cgramData);
}

void Hd44780::pins(bool rs, bool rw, bool e, uint8_t db, Nanos t)
{
    // Data and register select are taken as they stood while E was high.
    if (lastE && !e)
        latch(lastRs, lastRw, lastDb, t);
    lastE = e;
    lastRs = rs;
    lastRw = rw;
    lastDb = db;
}

void Hd44780::latch(bool rs, bool rw, uint8_t db, Nanos t)
{
    if (rw) {
        // A read cycle: the controller would drive the bus; in 4-bit mode it
        // takes two strobes like a write.
        if (!dl8)
            nibblePending = !nibblePending;
        return;
    }
    if (dl8) {
        if (t < busyUntil)
            ++violations;
        execute(rs, db, t);
        return;
    }
    // 4-bit mode: DB4 to DB7 carry the high nibble first, then the low one.
    if (!nibblePending) {
        if (t < busyUntil)
            ++violations;
        highNibble = db & 0xF0;
        highRs = rs;
        nibblePending = true;
        return;
    }
    nibblePending = false;
    execute(highRs, uint8_t(highNibble | (db >> 4)), t);
}

Nanos Hd44780::executionTime(bool rs, uint8_t value)
{
    if (rs)
        return EXEC_SHORT;
    if (value == CLEAR_DISPLAY || (value & 0xFE) == RETURN_HOME)
        return EXEC_LONG;
    if (dl8 && (value & 0xE0) == FUNCTION_SET) {
        ++eightBitFunctionSets;
        if (eightBitFunctionSets == 1)
            return INIT_FIRST_WAIT;
        if (eightBitFunctionSets == 2)
            return INIT_SECOND_WAIT;
    }
    return EXEC_SHORT;
}

void Hd44780::execute(bool rs, uint8_t value, Nanos t)
{
    ops.push_back({t, rs, value, t < busyUntil});
    busyUntil = t + executionTime(rs, value);
    if (rs)
        writeData(value);
    else
        instruction(value);
}

void Hd44780::instruction(uint8_t v)
{
    if (v & SET_DDRAM) {
        ac = v & 0x7F;
        cgramSelected = false;
    } else if (v & SET_CGRAM) {
        ac = v & 0x3F;
        cgramSelected = true;
    } else if (v & FUNCTION_SET) {
        dl8 = v & DATA_8BIT;
        n2 = v & TWO_LINES;
        f10 = v & FONT_5X10;
        nibblePending = false;
    } else if (v & SHIFT) {
        bool right = v & SHIFT_RIGHT;
        if (v & SHIFT_DISPLAY)
            stepShift(!right);
        else
            ac = stepAddress(ac, right);
    } else if (v & DISPLAY_CTRL) {
        dOn = v & DISPLAY_ON;
        cOn = v & CURSOR_ON;
        bOn = v & BLINK_ON;
    } else if (v & ENTRY_MODE) {
        id = v & ENTRY_INC;
        sh = v & ENTRY_SHIFT;
    } else if (v & RETURN_HOME) {
        ac = 0;
        cgramSelected = false;
        shiftOffset = 0;
    } else if (v & CLEAR_DISPLAY) {
        memset(ddram, BLANK, sizeof ddram);
        ac = 0;
        cgramSelected = false;
        shiftOffset = 0;
        id = true;
    }
}

void Hd44780::writeData(uint8_t value)
{
    if (cgramSelected) {
        cgramData[ac & 0x3F] = value;
        ac = (ac + (id ? 1 : -1)) & 0x3F;
        return;
    }
    int cell = cellIndex(ac);
    if (cell < 0)
        ++lost;
    else
        ddram[cell] = value;
    ac = stepAddress(ac, id);
    if (sh)
        stepShift(id);
}

// Storage cell of a DDRAM address, or -1 for an address without a cell.
int Hd44780::cellIndex(int address) const
{
    if (!n2)
        return address < DDRAM_SIZE ? address : -1;
    if (address < ROW_CELLS)
        return address;
    if (address >= LINE2_ADDRESS && address < LINE2_ADDRESS + ROW_CELLS)
        return ROW_CELLS + address - LINE2_ADDRESS;
    return -1;
}

// The address counter after one step, with the wrap between the lines.
int Hd44780::stepAddress(int a, bool up) const
{
    if (n2) {
        if (up) {
            if (a == ROW_CELLS - 1)
                return LINE2_ADDRESS;
            if (a == LINE2_ADDRESS + ROW_CELLS - 1)
                return 0;
        } else {
            if (a == 0)
                return LINE2_ADDRESS + ROW_CELLS - 1;
            if (a == LINE2_ADDRESS)
                return ROW_CELLS - 1;
        }
        return (a + (up ? 1 : -1)) & 0x7F;
    }
    if (up)
        return a >= DDRAM_SIZE - 1 ? 0 : a + 1;
    return a == 0 ? DDRAM_SIZE - 1 : a - 1;
}

void Hd44780::stepShift(bool left)
{
    int span = n2 ? ROW_CELLS : DDRAM_SIZE;
    shiftOffset = (shiftOffset + (left ? 1 : span - 1)) % span;
}

std::string Hd44780::row(int r) const
{
    std::string cells(COLUMNS, char(BLANK));
    if (r < 0 || r > 1 || (r == 1 && !n2))
        return cells;
    int span = n2 ? ROW_CELLS : DDRAM_SIZE;
    for (int c = 0; c < COLUMNS; ++c)
        cells[c] = char(ddram[r * ROW_CELLS + (c + shiftOffset) % span]);
    return cells;
}

std::string Hd44780::ddramRow(int r) const
{
    if (!n2)
        return r == 0 ? std::string(reinterpret_cast<const char *>(ddram), DDRAM_SIZE) : std::string();
    return std::string(reinterpret_cast<const char *>(ddram) + r * ROW_CELLS, ROW_CELLS);
}

uint8_t Hd44780::cgram(int address) const
{
    return cgramData[address & 0x3F];
}

int Hd44780::cursorRow() const
{
    int cell = cgramSelected ? -1 : cellIndex(ac);
    if (cell < 0 || cursorColumn() < 0)
        return -1;
    return n2 ? cell / ROW_CELLS : 0;
}

int Hd44780::cursorColumn() const
{
    int cell = cgramSelected ? -1 : cellIndex(ac);
    if (cell < 0)
        return -1;
    int span = n2 ? ROW_CELLS : DDRAM_SIZE;
    int col = ((cell % span) - shiftOffset + span) % span;
    return col < COLUMNS ? col : -1;
}

}  // namespace sim
