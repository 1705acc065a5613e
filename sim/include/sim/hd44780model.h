// SPDX-License-Identifier: MIT
#ifndef SIM_HD44780MODEL_H
#define SIM_HD44780MODEL_H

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

// Model of an HD44780 character-display controller driving a 16x2 glass.
// It sees only the levels of its interface lines (RS, R/W, E, DB0 to DB7),
// latches on the falling edge of E, runs the instruction set and holds the
// display data RAM, the character generator RAM and the address counter.
// It judges the times of its lines against the datasheet: each write that
// arrives before the previous instruction has been executed, and each
// enable strobe that is too short or whose lines were not set up in time.
class Hd44780
{
public:
    static constexpr int COLUMNS = 16;          // cells visible per row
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

    // One instruction or character as the controller executed it, and
    // what it did to the address counter.
    struct Operation {
        Nanos time;
        bool rs;                        // true: a character (data register)
        uint8_t value;
        bool early = false;             // arrived while the controller was still busy
        bool strobeViolation = false;   // a strobe of it broke the interface timing
        RamAddress writtenAt{};         // a character: where it was written
        RamAddress counterAfter{};      // the address counter after the operation
    };

    Hd44780();

    // Levels of the interface lines at time t. DB0 to DB7 as one byte.
    void pins(bool rs, bool rw, bool e, uint8_t db, Nanos t);

    // What the glass shows: the codes of the 16 visible cells of row r
    // (0 or 1), through the display shift. Blank cells hold 0x20. This is
    // the memory seen through the window; displayOn() tells whether it is lit.
    std::string row(int r) const;
    // The 40 DDRAM cells of row r in two-line mode (80 cells of row 0 in one-line mode).
    std::string ddramRow(int r) const;
    uint8_t cgram(int address) const;

    int addressCounter() const { return ac; }
    bool addressingCgram() const { return cgramSelected; }
    // Visible position of the cursor, or -1 when it stands outside the window.
    int cursorRow() const;
    int cursorColumn() const;
    int displayShift() const { return shiftOffset; }

    bool displayOn() const { return dOn; }
    bool cursorOn() const { return cOn; }
    bool blinkOn() const { return bOn; }
    bool eightBit() const { return dl8; }
    bool twoLines() const { return n2; }
    bool font5x10() const { return f10; }
    bool increment() const { return id; }
    bool shiftOnEntry() const { return sh; }
    // In 4-bit mode: true while the high nibble of a byte has been latched
    // and the low nibble is awaited.
    bool awaitingLowNibble() const { return nibblePending; }

    // The operations kept, oldest first: all of them, or the latest of a
    // history limited with setHistoryLimit().
    const std::vector<Operation> &operations() const { return ops; }
    // Keeps only the latest operations: at least `limit` and fewer than
    // twice as many, the older ones dropped a batch at a time (0: all, as
    // after power-on).
    void setHistoryLimit(std::size_t limit);
    // Operations executed since power-on, kept or not.
    std::uint64_t operationCount() const { return executed; }
    std::uint64_t droppedOperations() const { return executed - ops.size(); }
    // Appends to `out` the kept operations from number `from` (counted since
    // power-on) on; gives how many of those were no longer kept.
    std::uint64_t operationsSince(std::uint64_t from, std::vector<Operation> &out) const;
    // Transfers latched while the controller was still executing.
    int busyViolations() const { return violations; }
    // Enable strobes shorter than the datasheet's pulse width or cycle, or
    // whose register select, R/W or data lines were not set up before the
    // edge or not held after it.
    int strobeViolations() const { return strobeViolationCount; }
    // Writes to a DDRAM address that holds no cell (e.g. 0x28 to 0x3F).
    int lostWrites() const { return lost; }

private:
    void latch(bool rs, bool rw, uint8_t db, Nanos t, bool strobeViolation);
    bool strobeTiming(bool rs, bool rw, bool e, uint8_t db, Nanos t);
    void execute(bool rs, uint8_t value, Nanos t, bool strobeViolation);
    void trimHistory();
    void instruction(const Instruction &in);
    void writeData(uint8_t value);
    int cellIndex(int address) const;
    int stepAddress(int address, bool up) const;
    void stepShift(bool left);
    Nanos executionTime(const Instruction &in);

    // Interface line levels before the latest change.
    bool lastE = false;
    bool lastRs = false;
    bool lastRw = false;
    uint8_t lastDb = 0;

    bool nibblePending = false;
    uint8_t highNibble = 0;
    bool highRs = false;

    uint8_t ddram[DDRAM_SIZE];
    uint8_t cgramData[CGRAM_SIZE];
    int ac = 0;
    bool cgramSelected = false;
    int shiftOffset = 0;

    bool dOn = false, cOn = false, bOn = false;
    bool dl8 = true, n2 = false, f10 = false;
    bool id = true, sh = false;

    int eightBitFunctionSets = 0;
    Nanos busyUntil = 0;
    int violations = 0;
    int lost = 0;
    std::vector<Operation> ops;
    std::size_t historyLimit = 0;
    std::uint64_t executed = 0;

    // When the lines last changed and E last rose and fell, for the
    // interface timing; whether the strobe under way, and the one that
    // latched the high nibble, broke it.
    Nanos controlSince = LONG_AGO, dataSince = LONG_AGO, riseAt = LONG_AGO, fallAt = LONG_AGO;
    bool currentStrobeViolation = false;
    bool highStrobeViolation = false;
    int strobeViolationCount = 0;
};

}  // namespace sim

#endif
