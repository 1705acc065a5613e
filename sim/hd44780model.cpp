// SPDX-License-Identifier: MIT
#include "sim/hd44780model.h"

#include "lcd/hd44780.h"

#include <algorithm>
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

// Write-cycle timing of the interface at 4.5 to 5.5 V.
constexpr Nanos ENABLE_CYCLE = 500;         // tcycE: from one rise of E to the next
constexpr Nanos ENABLE_PULSE = 230;         // PWEH: E high
constexpr Nanos ADDRESS_SETUP = 40;         // tAS: RS and R/W steady before E rises
constexpr Nanos DATA_SETUP = 80;            // tDSW: data steady before E falls
constexpr Nanos HOLD = 10;                  // tH, tAH: data, RS and R/W kept after E falls

constexpr uint8_t BLANK = 0x20;

}  // namespace

Instruction decodeInstruction(uint8_t value)
{
    int opcode = SET_DDRAM;
    while (opcode && !(value & opcode))
        opcode >>= 1;
    return {opcode, uint8_t(value & (opcode - 1))};
}

Hd44780::Hd44780()
{
    // Internal reset at power-on: display cleared and off, 8-bit interface,
    // one line, address advancing.
    memset(ddram, BLANK, sizeof ddram);
    memset(cgramData, 0, sizeof cgramData);
}

void Hd44780::pins(bool rs, bool rw, bool e, uint8_t db, Nanos t)
{
    const bool strobeViolation = strobeTiming(rs, rw, e, db, t);
    // Data and register select are taken as they stood while E was high.
    if (lastE && !e) {
        if (strobeViolation)
            ++strobeViolationCount;
        latch(lastRs, lastRw, lastDb, t, strobeViolation);
    }
    lastE = e;
    lastRs = rs;
    lastRw = rw;
    lastDb = db;
}

// The interface timing of the strobe that this change of the lines belongs
// to: true when E falls at t after a strobe that broke it. A change right
// after a fall, inside the hold time, counts against the strobe before.
bool Hd44780::strobeTiming(bool rs, bool rw, bool e, uint8_t db, Nanos t)
{
    const bool controlChanged = rs != lastRs || rw != lastRw;
    const bool dataChanged = db != lastDb;
    if (controlChanged)
        controlSince = t;
    if (dataChanged)
        dataSince = t;
    if (!lastE && e) {
        currentStrobeViolation = t - controlSince < ADDRESS_SETUP || t - riseAt < ENABLE_CYCLE;
        riseAt = t;
        return false;
    }
    if (lastE && e) {
        currentStrobeViolation = currentStrobeViolation || controlChanged;
        return false;
    }
    if (lastE && !e) {
        // Only write cycles are judged: in a read the controller drives the data lines.
        if (lastRw)
            return false;
        fallAt = t;
        return currentStrobeViolation || controlChanged || t - riseAt < ENABLE_PULSE || t - dataSince < DATA_SETUP;
    }
    if ((controlChanged || dataChanged) && t - fallAt < HOLD)
        ++strobeViolationCount;
    return false;
}

void Hd44780::latch(bool rs, bool rw, uint8_t db, Nanos t, bool strobeViolation)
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
        execute(rs, db, t, strobeViolation);
        return;
    }
    // 4-bit mode: DB4 to DB7 carry the high nibble first, then the low one.
    if (!nibblePending) {
        if (t < busyUntil)
            ++violations;
        highNibble = db & 0xF0;
        highRs = rs;
        highStrobeViolation = strobeViolation;
        nibblePending = true;
        return;
    }
    nibblePending = false;
    execute(highRs, uint8_t(highNibble | (db >> 4)), t, highStrobeViolation || strobeViolation);
}

Nanos Hd44780::executionTime(const Instruction &in)
{
    if (in.opcode == CLEAR_DISPLAY || in.opcode == RETURN_HOME)
        return EXEC_LONG;
    if (dl8 && in.opcode == FUNCTION_SET) {
        ++eightBitFunctionSets;
        if (eightBitFunctionSets == 1)
            return INIT_FIRST_WAIT;
        if (eightBitFunctionSets == 2)
            return INIT_SECOND_WAIT;
    }
    return EXEC_SHORT;
}

void Hd44780::execute(bool rs, uint8_t value, Nanos t, bool strobeViolation)
{
    Operation op{t, rs, value, t < busyUntil, strobeViolation, {}, {}};
    if (rs) {
        op.writtenAt = {cgramSelected, ac};
        busyUntil = t + EXEC_SHORT;
        writeData(value);
    } else {
        const Instruction in = decodeInstruction(value);
        busyUntil = t + executionTime(in);
        instruction(in);
    }
    op.counterAfter = {cgramSelected, ac};
    ops.push_back(op);
    ++executed;
    trimHistory();
}

void Hd44780::instruction(const Instruction &in)
{
    switch (in.opcode) {
    case SET_DDRAM:
    case SET_CGRAM:
        ac = in.arguments;
        cgramSelected = in.opcode == SET_CGRAM;
        break;
    case FUNCTION_SET:
        dl8 = in.has(DATA_8BIT);
        n2 = in.has(TWO_LINES);
        f10 = in.has(FONT_5X10);
        nibblePending = false;
        break;
    case SHIFT:
        if (in.has(SHIFT_DISPLAY))
            stepShift(!in.has(SHIFT_RIGHT));
        else
            ac = stepAddress(ac, in.has(SHIFT_RIGHT));
        break;
    case DISPLAY_CTRL:
        dOn = in.has(DISPLAY_ON);
        cOn = in.has(CURSOR_ON);
        bOn = in.has(BLINK_ON);
        break;
    case ENTRY_MODE:
        id = in.has(ENTRY_INC);
        sh = in.has(ENTRY_SHIFT);
        break;
    case CLEAR_DISPLAY:
        memset(ddram, BLANK, sizeof ddram);
        id = true;
        [[fallthrough]];
    case RETURN_HOME:
        ac = 0;
        cgramSelected = false;
        shiftOffset = 0;
        break;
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

void Hd44780::setHistoryLimit(std::size_t limit)
{
    historyLimit = limit;
    trimHistory();
}

// Drops the oldest operations once there are twice as many as are kept, a
// batch at a time: cheaper than one per operation executed.
void Hd44780::trimHistory()
{
    if (historyLimit && ops.size() >= 2 * historyLimit)
        ops.erase(ops.begin(), ops.end() - std::ptrdiff_t(historyLimit));
}

std::uint64_t Hd44780::operationsSince(std::uint64_t from, std::vector<Operation> &out) const
{
    const std::uint64_t firstKept = executed - ops.size();
    const std::uint64_t missed = from < firstKept ? firstKept - from : 0;
    for (std::uint64_t n = std::max(from, firstKept); n < executed; ++n)
        out.push_back(ops[std::size_t(n - firstKept)]);
    return missed;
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
