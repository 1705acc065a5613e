// SPDX-License-Identifier: MIT
#ifndef SIM_HD44780MODEL_H
#define SIM_HD44780MODEL_H

#include "lcd/hd44780.h"
#include "sim/history.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Nanos = std::int64_t;

// An instruction byte as the datasheet's instruction table reads it: the
// instruction is its highest set bit, one of hd44780::CLEAR_DISPLAY to
// hd44780::SET_DDRAM (0 for the byte 0x00, which is none), and the bits
// below that are its flags or its address.
struct Instruction {
    int opcode;
    uint8_t arguments;

    bool has(int flag) const { return arguments & flag; }
};
Instruction decodeInstruction(uint8_t value);

// The character generator ROM that a controller is made with, as the
// driver names it.
using RomCode = hd44780::RomCode;

// The glass that a controller drives: `columns` cells in each of `rows`
// rows. Rows 0 and 1 show display lines 0 and 1 (DDRAM 0x00 and 0x40); on
// four-row glass rows 2 and 3 continue them, from the cell `columns` of
// each line on (0x14 and 0x54 on 20x4), and shift with them.
struct Glass {
    int columns = 16;
    int rows = 2;

    // The display line that row r shows, and its first cell counted from
    // the window's left edge.
    int line(int r) const { return r % 2; }
    int firstCell(int r) const { return r / 2 * columns; }
    bool operator==(const Glass &other) const { return columns == other.columns && rows == other.rows; }
};

// How long a controller takes to execute, as its clock sets it: by
// default the HD44780's at 270 kHz; a controller with the same
// instruction set and another clock gives its own datasheet's times.
struct ExecutionTimes {
    Nanos instruction = 37000;      // every other instruction; a character written or read
    Nanos clearOrHome = 1520000;    // Clear Display, Return Home
    // 8-bit Function Sets begin the initialisation by instruction, with
    // its longer waits after the first and the second; a controller
    // with a serial interface of its own has no such sequence.
    bool initialisationByInstruction = true;
};

// Model of an HD44780 character-display controller, by default driving a
// 16x2 glass. It sees the levels of its interface lines (RS, R/W, E, DB0
// to DB7), latches on the falling edge of E, runs the instruction set and
// holds the display data RAM, the character generator RAM and the address
// counter; in a read cycle (R/W high) it drives the data lines while E is
// high with the busy flag and the address counter, or the data register.
// It judges the times of its lines against the datasheet: each write or
// data read that arrives before the previous instruction has been
// executed, and each enable strobe that is too short or whose lines were
// not set up or held in time.
class Hd44780
{
public:
    static constexpr int COLUMNS = 16;          // cells visible per row of a 16x2 glass
    static constexpr int DDRAM_SIZE = 80;       // one line of 80, or two of hd44780::ROW_CELLS
    static constexpr int CGRAM_SIZE = 64;
    // A time before any other: the levels that the lines take at power-on
    // have stood since then.
    static constexpr Nanos LONG_AGO = INT64_MIN / 4;

    // An address of one of the controller's memories: DDRAM, or CGRAM.
    struct RamAddress {
        bool cgram = false;
        int address = 0;
    };

    // A rule of the datasheet's timing that an operation can break.
    enum class Rule {
        Busy,           // latched while the controller still executed the operation before
        EnablePulse,    // E high for less than PWEH
        EnableCycle,    // E rose less than tcycE after its rise before
        AddressSetup,   // RS or R/W changed less than tAS before E rose, or while E was high
        DataSetup,      // the data lines changed less than tDSW before E fell
        Hold,           // RS, R/W or the data lines changed less than tH after E fell, or as it fell
    };
    // The kinds the rules fall into: the controller was busy, the enable
    // strobe itself was too short, or the lines around it were not set up
    // or held in time.
    enum class Kind { Busy, Strobe, Setup };
    static Kind kind(Rule rule);
    // The datasheet's minimum time that a rule asks for (Busy: 0, the
    // execution time depends on the operation before).
    static Nanos minimum(Rule rule);

    // The strobe of an operation: an 8-bit transfer has one, a 4-bit one
    // two, the high nibble first.
    enum class Nibble { Byte, High, Low };

    // What the controller executes, and until when it is busy with it.
    struct Execution {
        bool rs = false;        // a character written or read; else an instruction
        bool read = false;
        uint8_t value = 0;
        Nanos until = 0;
    };

    // A rule that a strobe of an operation broke: when that strobe's edge
    // came (E falling; E rising for the cycle and the address set-up; the
    // change of the lines for the hold), and how early it came (Busy) or
    // by how much the time fell short of the datasheet's minimum.
    struct Violation {
        Rule rule;
        Nibble nibble;
        Nanos time;
        Nanos shortBy;
        Execution busyWith{};   // Busy: what the controller was still executing
    };

    // One instruction or character as the controller executed it, or one
    // read cycle, and what it did to the address counter. A violation is
    // the operation's: it is counted once however many of its strobes
    // (two in 4-bit mode) broke the rule.
    struct Operation {
        Nanos time;
        bool rs;                        // true: the data register (a character)
        uint8_t value;                  // written, or read: a read of RS low gives busy flag and address
        bool early = false;             // latched while the controller was still busy
        bool strobeViolation = false;   // a strobe of it broke the interface timing
        RamAddress dataAt{};            // a character: where it was written or read
        RamAddress counterAfter{};      // the address counter after the operation
        bool read = false;              // a read cycle: value is what the controller gave
        // Each rule it broke, at the first of its strobes that broke it.
        std::vector<Violation> violations{};

        bool broke(Kind k) const;
    };

    using ExecutionTimes = sim::ExecutionTimes;

    explicit Hd44780(RomCode rom = RomCode::A00, ExecutionTimes times = ExecutionTimes());

    // A whole byte taken at time t by a controller with a serial interface
    // of its own (no enable strobe): an instruction, or with rs a character.
    // Judged only against the time the operation before still executed.
    void write(bool rs, uint8_t value, Nanos t);
    // A byte that the controller executes itself for `duration` (an
    // instruction outside this set, or a write to a memory this model
    // lacks): judged and recorded as any write, changing nothing here.
    void writeOther(bool rs, uint8_t value, Nanos t, Nanos duration);
    ExecutionTimes executionTimes() const { return times; }

    // Levels of the interface lines at time t. DB0 to DB7 as one byte.
    void pins(bool rs, bool rw, bool e, uint8_t db, Nanos t);
    // What the controller drives on DB0 to DB7 at time t, 1 where it drives
    // nothing. It drives them while E is high in a read cycle: with RS low
    // the busy flag (DB7) and the address counter, with RS high the byte at
    // the address counter; in 4-bit mode the half of this strobe, high
    // first, on DB4 to DB7. The operation of the read records what was read.
    uint8_t output(Nanos t);
    // Whether the controller drives DB0 to DB7: E is high in a read cycle.
    bool drivesData() const { return lastE && lastRw && reading; }
    // What output(t) gives, without taking it as read.
    uint8_t driven(Nanos t) const;

    // What the glass shows: the codes of the visible cells of row r,
    // through the display shift; blank cells hold 0x20, and so does a row
    // that the glass lacks. This is the memory seen through the window;
    // displayOn() tells whether it is lit.
    std::string row(int r, const Glass &glass = Glass()) const;
    // The 40 DDRAM cells of row r in two-line mode (80 cells of row 0 in one-line mode).
    std::string ddramRow(int r) const;
    uint8_t cgram(int address) const;

    int addressCounter() const { return counterAddress; }
    bool addressingCgram() const { return cgramSelected; }
    // Visible position of the cursor, or -1 when it stands outside the window.
    int cursorRow(const Glass &glass = Glass()) const;
    int cursorColumn(const Glass &glass = Glass()) const;
    int displayShift() const { return shiftOffset; }
    RomCode romCode() const { return rom; }

    bool displayOn() const { return displayLit; }
    bool cursorOn() const { return cursorShown; }
    bool blinkOn() const { return blinking; }
    bool eightBit() const { return eightBitData; }
    bool twoLines() const { return twoLineMode; }
    bool font5x10() const { return tallFont; }
    bool increment() const { return incrementing; }
    bool shiftOnEntry() const { return entryShift; }
    // In 4-bit mode: true while the high nibble of a byte has been latched
    // and the low nibble is awaited.
    bool awaitingLowNibble() const { return nibblePending; }

    // The operations kept, oldest first: all of them, or the latest of a
    // history limited with setHistoryLimit().
    const std::vector<Operation> &operations() const { return history.items(); }
    // Keeps only the latest operations: at least `limit` and fewer than
    // twice as many, the older ones dropped a batch at a time (0: all, as
    // after power-on).
    void setHistoryLimit(std::size_t limit) { history.setLimit(limit); }
    std::size_t historyLimit() const { return history.limit(); }     // as set, 0 for none
    // Operations executed since power-on, kept or not.
    std::uint64_t operationCount() const { return history.count(); }
    std::uint64_t droppedOperations() const { return history.count() - history.items().size(); }
    // Appends to `out` the kept operations from number `from` (counted since
    // power-on) on; gives how many of those were no longer kept.
    std::uint64_t operationsSince(std::uint64_t from, std::vector<Operation> &out) const
    {
        return history.since(from, out);
    }
    // Operations with a strobe latched while the controller was still
    // executing: writes and data reads (reading the busy flag is what the
    // flag is for). Each is marked `early`.
    int busyViolations() const { return busyViolationCount; }
    // Operations with an enable strobe shorter than the datasheet's pulse
    // width or cycle, or whose register select, R/W or data lines were not
    // set up before the edge or not held after it. Each is marked
    // `strobeViolation`.
    int strobeViolations() const { return strobeViolationCount; }
    // Of those, the operations whose enable strobe was too short (pulse
    // width, cycle), and those whose lines were not set up or held in time
    // (address set-up, data set-up, hold); one operation may be both.
    int enableViolations() const { return enableViolationCount; }
    int setupViolations() const { return setupViolationCount; }
    // The first operations that broke any rule, busy or strobe, at most
    // FIRST_VIOLATIONS of them, kept whatever the history keeps; and how
    // many operations broke one in all.
    static constexpr std::size_t FIRST_VIOLATIONS = 1000;
    const std::vector<Operation> &firstViolations() const { return firstViolating; }
    int violatingOperations() const { return violatingCount; }
    // Writes to a DDRAM address that holds no cell (e.g. 0x28 to 0x3F).
    int lostWrites() const { return lostWriteCount; }

private:
    // One enable strobe as latched: its lines, the byte (a read: the one
    // the controller gave) and what was wrong with it.
    struct Strobe {
        bool rs;
        bool rw;
        uint8_t value;
        std::vector<Violation> violations;
    };

    void latch(Strobe s, Nanos t);
    std::vector<Violation> strobeTiming(bool rs, bool rw, bool e, uint8_t db, Nanos t);
    void markHoldViolation(Nanos t, Nanos shortBy);
    void complete(Strobe s, Nanos t);
    void execute(Operation &op);
    void readData(Operation &op);
    void record(const Operation &op);
    void list(const Operation &op);
    void instruction(const Instruction &in);
    void writeData(uint8_t value);
    uint8_t readRegister(bool rs, Nanos t) const;
    int cellIndex(int address) const;
    int stepAddress(int address, bool up) const;
    void stepRamAddress();
    void stepShift(bool left);
    uint8_t shown(int line, int cell) const;
    bool cursorAt(const Glass &glass, int *row, int *column) const;
    Nanos executionTime(const Instruction &in);

    RomCode rom;
    ExecutionTimes times;

    // Interface line levels before the latest change.
    bool lastE = false;
    bool lastRs = false;
    bool lastRw = false;
    uint8_t lastDb = 0;

    bool nibblePending = false;
    Strobe high{};              // 4-bit mode: the strobe of the high nibble

    // A read cycle under way (E rose with R/W high), and what a device
    // read from the lines during it.
    bool reading = false;
    bool outputRead = false;
    uint8_t outputValue = 0;

    uint8_t ddram[DDRAM_SIZE];
    uint8_t cgramData[CGRAM_SIZE];
    int counterAddress = 0;
    bool cgramSelected = false;
    int shiftOffset = 0;

    bool displayLit = false, cursorShown = false, blinking = false;
    bool eightBitData = true, twoLineMode = false, tallFont = false;
    bool incrementing = true, entryShift = false;

    int eightBitFunctionSets = 0;
    Execution executing;
    int busyViolationCount = 0;
    int enableViolationCount = 0;
    int setupViolationCount = 0;
    int violatingCount = 0;
    std::vector<Operation> firstViolating;
    std::uint64_t lastListed = 0;       // the operation that firstViolating ends with, counted since power-on
    int lostWriteCount = 0;
    History<Operation> history;

    // When the lines last changed and E last rose and fell, for the
    // interface timing; the rules the strobe under way broke so far.
    Nanos controlSince = LONG_AGO, dataSince = LONG_AGO, riseAt = LONG_AGO, fallAt = LONG_AGO;
    std::vector<Violation> strobeBroke;
    int strobeViolationCount = 0;
};

}  // namespace sim

#endif
