// SPDX-License-Identifier: MIT
#include "sim/hd44780model.h"

#include "lcd/hd44780.h"

#include <algorithm>
#include <cstring>

using namespace hd44780;

namespace sim {

namespace {

constexpr Nanos US = 1000;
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

using Violations = std::vector<Hd44780::Violation>;

bool has(const Violations &list, Hd44780::Rule rule)
{
    return std::any_of(list.begin(), list.end(), [rule](const Hd44780::Violation &v) { return v.rule == rule; });
}

// Adds the rules of `more` that `list` does not hold yet: the first strobe
// that broke a rule is the one that tells of it.
void addNew(Violations &list, const Violations &more)
{
    for (const Hd44780::Violation &v : more)
        if (!has(list, v.rule))
            list.push_back(v);
}

}  // namespace

Hd44780::Kind Hd44780::kind(Rule rule)
{
    switch (rule) {
    case Rule::Busy:
        return Kind::Busy;
    case Rule::EnablePulse:
    case Rule::EnableCycle:
        return Kind::Strobe;
    case Rule::AddressSetup:
    case Rule::DataSetup:
    case Rule::Hold:
        break;
    }
    return Kind::Setup;
}

Nanos Hd44780::minimum(Rule rule)
{
    switch (rule) {
    case Rule::Busy:
        return 0;
    case Rule::EnablePulse:
        return ENABLE_PULSE;
    case Rule::EnableCycle:
        return ENABLE_CYCLE;
    case Rule::AddressSetup:
        return ADDRESS_SETUP;
    case Rule::DataSetup:
        return DATA_SETUP;
    case Rule::Hold:
        break;
    }
    return HOLD;
}

bool Hd44780::Operation::broke(Kind k) const
{
    return std::any_of(violations.begin(), violations.end(), [k](const Violation &v) { return kind(v.rule) == k; });
}

Instruction decodeInstruction(uint8_t value)
{
    int opcode = SET_DDRAM;
    while (opcode && !(value & opcode))
        opcode >>= 1;
    return {opcode, uint8_t(value & (opcode - 1))};
}

Hd44780::Hd44780(RomCode rom, ExecutionTimes times) : rom(rom), times(times)
{
    // Internal reset at power-on: display cleared and off, 8-bit interface,
    // one line, address advancing.
    memset(ddram, BLANK, sizeof ddram);
    memset(cgramData, 0, sizeof cgramData);
}

void Hd44780::pins(bool rs, bool rw, bool e, uint8_t db, Nanos t)
{
    Violations broke = strobeTiming(rs, rw, e, db, t);
    if (!lastE && e) {
        // The levels that stand since power-on start no read cycle: the
        // controller was resetting itself then.
        reading = rw && t != LONG_AGO;
        outputRead = false;
    }
    // Data and register select are taken as they stood while E was high.
    if (lastE && !e && (!lastRw || reading)) {
        if (t < executing.until)
            broke.insert(broke.begin(), {Rule::Busy, Nibble::Byte, t, executing.until - t, executing});
        latch({lastRs, lastRw, lastDb, std::move(broke)}, t);
    }
    lastE = e;
    lastRs = rs;
    lastRw = rw;
    lastDb = db;
}

void Hd44780::write(bool rs, uint8_t value, Nanos t)
{
    Violations broke;
    if (t < executing.until)
        broke.push_back({Rule::Busy, Nibble::Byte, t, executing.until - t, executing});
    complete({rs, false, value, std::move(broke)}, t);
}

void Hd44780::writeOther(bool rs, uint8_t value, Nanos t, Nanos duration)
{
    Operation op{t, rs, value};
    if (t < executing.until)
        op.violations.push_back({Rule::Busy, Nibble::Byte, t, executing.until - t, executing});
    op.early = !op.violations.empty();
    executing = {rs, false, value, t + duration};
    op.counterAfter = {cgramSelected, counterAddress};
    record(op);
}

uint8_t Hd44780::output(Nanos t)
{
    if (!drivesData())
        return 0xFF;
    outputValue = readRegister(lastRs, t);
    outputRead = true;
    return driven(t);
}

uint8_t Hd44780::driven(Nanos t) const
{
    if (!drivesData())
        return 0xFF;
    const uint8_t value = readRegister(lastRs, t);
    if (eightBitData)
        return value;
    // 4-bit mode: DB4 to DB7 carry this strobe's half; DB0 to DB3 are off.
    const uint8_t half = nibblePending ? uint8_t(value << 4) : value;
    return uint8_t((half & 0xF0) | 0x0F);
}

// What a read cycle gives at time t: the busy flag and the address counter,
// or the data register, which holds the byte at the address counter.
uint8_t Hd44780::readRegister(bool rs, Nanos t) const
{
    if (!rs)
        return uint8_t((t < executing.until ? BUSY_FLAG : 0) | counterAddress);
    if (cgramSelected)
        return cgramData[counterAddress & 0x3F];
    const int cell = cellIndex(counterAddress);
    return cell < 0 ? BLANK : ddram[cell];
}

// The interface timing of the strobe that this change of the lines belongs
// to: the rules that a write strobe broke, once E falls at t. A change
// right after a fall, inside the hold time, counts against the strobe
// before.
Violations Hd44780::strobeTiming(bool rs, bool rw, bool e, uint8_t db, Nanos t)
{
    const bool controlChanged = rs != lastRs || rw != lastRw;
    const bool dataChanged = db != lastDb;
    // The data that a fall latches are those that stood before it.
    const Nanos dataSetUp = t - dataSince;
    if (controlChanged)
        controlSince = t;
    if (dataChanged)
        dataSince = t;
    auto broken = [t](Rule rule, Nanos shortBy) { return Violation{rule, Nibble::Byte, t, shortBy}; };
    if (!lastE && e) {
        strobeBroke.clear();
        // The levels that stand since power-on were set by no driver.
        if (t != LONG_AGO && t - controlSince < ADDRESS_SETUP)
            strobeBroke.push_back(broken(Rule::AddressSetup, ADDRESS_SETUP - (t - controlSince)));
        if (t != LONG_AGO && t - riseAt < ENABLE_CYCLE)
            strobeBroke.push_back(broken(Rule::EnableCycle, ENABLE_CYCLE - (t - riseAt)));
        riseAt = t;
        return {};
    }
    if (lastE && e) {
        // RS or R/W changed while E was high: set up after the rise, or
        // not at all where E has stood high since power-on.
        if (controlChanged)
            addNew(strobeBroke, {broken(Rule::AddressSetup, ADDRESS_SETUP + (riseAt == LONG_AGO ? 0 : t - riseAt))});
        return {};
    }
    if (lastE && !e) {
        // Only write cycles are judged: in a read the controller drives the data lines.
        if (lastRw)
            return {};
        fallAt = t;
        Violations broke = std::move(strobeBroke);
        strobeBroke.clear();
        if (t - riseAt < ENABLE_PULSE)
            broke.push_back(broken(Rule::EnablePulse, ENABLE_PULSE - (t - riseAt)));
        if (!dataChanged && dataSetUp < DATA_SETUP)
            broke.push_back(broken(Rule::DataSetup, DATA_SETUP - dataSetUp));
        // Lines that change as E falls are held for no time at all.
        if (controlChanged || dataChanged)
            broke.push_back(broken(Rule::Hold, HOLD));
        return broke;
    }
    if ((controlChanged || dataChanged) && t - fallAt < HOLD)
        markHoldViolation(t, HOLD - (t - fallAt));
    return {};
}

// The write strobe that fell last had its lines changed within the hold
// time: the operation it completed, or the high nibble that awaits its low
// one, broke the timing. Marked once and counted once, as any other.
void Hd44780::markHoldViolation(Nanos t, Nanos shortBy)
{
    if (nibblePending) {
        addNew(high.violations, {{Rule::Hold, Nibble::High, t, shortBy}});
        return;
    }
    if (history.empty() || has(history.last().violations, Rule::Hold))
        return;
    Operation &op = history.last();
    const bool counted = !op.violations.empty();
    strobeViolationCount += !op.strobeViolation;
    setupViolationCount += !op.broke(Kind::Setup);
    op.violations.push_back({Rule::Hold, eightBitData ? Nibble::Byte : Nibble::Low, t, shortBy});
    op.strobeViolation = true;
    if (!counted) {
        ++violatingCount;
        list(op);
    } else if (!firstViolating.empty() && lastListed == history.count() - 1) {
        firstViolating.back() = op;
    }
}

void Hd44780::latch(Strobe s, Nanos t)
{
    if (s.rw)
        s.value = outputRead ? outputValue : readRegister(s.rs, t);
    if (eightBitData) {
        complete(s, t);
        return;
    }
    // 4-bit mode: DB4 to DB7 carry the high nibble first, then the low one;
    // a read gives the register's halves in the same order.
    for (Violation &v : s.violations)
        v.nibble = nibblePending ? Nibble::Low : Nibble::High;
    if (!nibblePending) {
        high = std::move(s);
        nibblePending = true;
        return;
    }
    nibblePending = false;
    const uint8_t low = s.rw ? s.value & 0x0F : s.value >> 4;
    addNew(high.violations, s.violations);
    complete({high.rs, high.rw, uint8_t((high.value & 0xF0) | low), std::move(high.violations)}, t);
}

// A whole byte has been latched at time t: a write is executed, a data read
// steps the address counter, and either is recorded with its violations.
void Hd44780::complete(Strobe s, Nanos t)
{
    // Reading the busy flag is what the flag is for.
    if (s.rw && !s.rs)
        s.violations.erase(std::remove_if(s.violations.begin(), s.violations.end(),
                                          [](const Violation &v) { return v.rule == Rule::Busy; }),
                           s.violations.end());
    Operation op{t, s.rs, s.value, has(s.violations, Rule::Busy), false, {}, {}, s.rw, std::move(s.violations)};
    op.strobeViolation = op.broke(Kind::Strobe) || op.broke(Kind::Setup);
    if (!s.rw)
        execute(op);
    else if (s.rs)
        readData(op);
    op.counterAfter = {cgramSelected, counterAddress};
    record(op);
}

Nanos Hd44780::executionTime(const Instruction &in)
{
    if (in.opcode == CLEAR_DISPLAY || in.opcode == RETURN_HOME)
        return times.clearOrHome;
    if (times.initialisationByInstruction && eightBitData && in.opcode == FUNCTION_SET) {
        ++eightBitFunctionSets;
        if (eightBitFunctionSets == 1)
            return INIT_FIRST_WAIT;
        if (eightBitFunctionSets == 2)
            return INIT_SECOND_WAIT;
    }
    return times.instruction;
}

void Hd44780::execute(Operation &op)
{
    if (op.rs) {
        op.dataAt = {cgramSelected, counterAddress};
        executing = {true, false, op.value, op.time + times.instruction};
        writeData(op.value);
        return;
    }
    const Instruction in = decodeInstruction(op.value);
    executing = {false, false, op.value, op.time + executionTime(in)};
    instruction(in);
}

// The data register was read: the address counter steps as after a write,
// and the display does not shift, whatever the entry mode.
void Hd44780::readData(Operation &op)
{
    op.dataAt = {cgramSelected, counterAddress};
    executing = {true, true, op.value, op.time + times.instruction};
    stepRamAddress();
}

void Hd44780::record(const Operation &op)
{
    history.add(op);
    if (!op.violations.empty()) {
        busyViolationCount += op.early;
        strobeViolationCount += op.strobeViolation;
        enableViolationCount += op.broke(Kind::Strobe);
        setupViolationCount += op.broke(Kind::Setup);
        ++violatingCount;
        list(op);
    }
}

// The operation executed last broke a rule: kept among the first ones
// while there is room.
void Hd44780::list(const Operation &op)
{
    if (firstViolating.size() >= FIRST_VIOLATIONS)
        return;
    firstViolating.push_back(op);
    lastListed = history.count() - 1;
}

void Hd44780::instruction(const Instruction &in)
{
    switch (in.opcode) {
    case SET_DDRAM:
    case SET_CGRAM:
        counterAddress = in.arguments;
        cgramSelected = in.opcode == SET_CGRAM;
        break;
    case FUNCTION_SET:
        eightBitData = in.has(DATA_8BIT);
        twoLineMode = in.has(TWO_LINES);
        tallFont = in.has(FONT_5X10);
        nibblePending = false;
        break;
    case SHIFT:
        if (in.has(SHIFT_DISPLAY))
            stepShift(!in.has(SHIFT_RIGHT));
        else
            counterAddress = stepAddress(counterAddress, in.has(SHIFT_RIGHT));
        break;
    case DISPLAY_CTRL:
        displayLit = in.has(DISPLAY_ON);
        cursorShown = in.has(CURSOR_ON);
        blinking = in.has(BLINK_ON);
        break;
    case ENTRY_MODE:
        incrementing = in.has(ENTRY_INC);
        entryShift = in.has(ENTRY_SHIFT);
        break;
    case CLEAR_DISPLAY:
        memset(ddram, BLANK, sizeof ddram);
        incrementing = true;
        [[fallthrough]];
    case RETURN_HOME:
        counterAddress = 0;
        cgramSelected = false;
        shiftOffset = 0;
        break;
    }
}

void Hd44780::writeData(uint8_t value)
{
    if (cgramSelected) {
        cgramData[counterAddress & 0x3F] = value;
        stepRamAddress();
        return;
    }
    int cell = cellIndex(counterAddress);
    if (cell < 0)
        ++lostWriteCount;
    else
        ddram[cell] = value;
    stepRamAddress();
    if (entryShift)
        stepShift(incrementing);
}

// The address counter after a character written or read, in the memory it addresses.
void Hd44780::stepRamAddress()
{
    counterAddress = cgramSelected ? (counterAddress + (incrementing ? 1 : -1)) & 0x3F
                                   : stepAddress(counterAddress, incrementing);
}

// Storage cell of a DDRAM address, or -1 for an address without a cell.
int Hd44780::cellIndex(int address) const
{
    if (!twoLineMode)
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
    if (twoLineMode) {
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
    int span = twoLineMode ? ROW_CELLS : DDRAM_SIZE;
    shiftOffset = (shiftOffset + (left ? 1 : span - 1)) % span;
}

// The code at window position `cell` of display line `line`: the DDRAM
// cell that the display shift brings there.
uint8_t Hd44780::shown(int line, int cell) const
{
    if (line > 0 && !twoLineMode)
        return BLANK;       // one-line mode drives no second line
    const int span = twoLineMode ? ROW_CELLS : DDRAM_SIZE;
    return ddram[line * ROW_CELLS + (cell + shiftOffset) % span];
}

std::string Hd44780::row(int r, const Glass &glass) const
{
    std::string cells(std::size_t(glass.columns), char(BLANK));
    if (r < 0 || r >= glass.rows)
        return cells;
    for (int c = 0; c < glass.columns; ++c)
        cells[std::size_t(c)] = char(shown(glass.line(r), glass.firstCell(r) + c));
    return cells;
}

std::string Hd44780::ddramRow(int r) const
{
    if (!twoLineMode)
        return r == 0 ? std::string(reinterpret_cast<const char *>(ddram), DDRAM_SIZE) : std::string();
    return std::string(reinterpret_cast<const char *>(ddram) + r * ROW_CELLS, ROW_CELLS);
}

uint8_t Hd44780::cgram(int address) const
{
    return cgramData[address & 0x3F];
}

// Where the cursor shows on the glass; false when it stands outside the
// window or in CGRAM.
bool Hd44780::cursorAt(const Glass &glass, int *row, int *column) const
{
    const int cell = cgramSelected ? -1 : cellIndex(counterAddress);
    if (cell < 0)
        return false;
    const int span = twoLineMode ? ROW_CELLS : DDRAM_SIZE;
    const int position = ((cell % span) - shiftOffset + span) % span;
    for (int r = twoLineMode ? cell / ROW_CELLS : 0; r < glass.rows; r += 2) {
        if (position >= glass.firstCell(r) && position < glass.firstCell(r) + glass.columns) {
            *row = r;
            *column = position - glass.firstCell(r);
            return true;
        }
    }
    return false;
}

int Hd44780::cursorRow(const Glass &glass) const
{
    int row = -1, column = -1;
    return cursorAt(glass, &row, &column) ? row : -1;
}

int Hd44780::cursorColumn(const Glass &glass) const
{
    int row = -1, column = -1;
    return cursorAt(glass, &row, &column) ? column : -1;
}

}  // namespace sim
