// SPDX-License-Identifier: MIT
#include "controllertest.h"

#include "modulelink.h"

#include "lcd/hd44780.h"
#include "lcd/hex.h"

#include <ctime>

using namespace hd44780;

namespace {

// How long the busy flag may stay set after Clear Display: the datasheet's
// 1.52 ms at 270 kHz, and room for a slow clone's clock; at least this
// many reads, on however slow a bus.
constexpr long BUSY_TIMEOUT_US = 20000;
constexpr int BUSY_MIN_READS = 3;
constexpr unsigned EXECUTION_US = 50;

// The first pairs drive each bit both ways and neighbouring bits apart; the last eight set one bit
// at a time.
const uint8_t DDRAM_PATTERN[] = {0x00, 0xFF, 0x55, 0xAA, 0x0F, 0xF0, 0x33, 0xCC,
                                 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
const uint8_t CGRAM_PATTERN[] = {0x1F, 0x00, 0x15, 0x0A, 0x10, 0x0F, 0x11, 0x0E};
constexpr uint8_t ALL_BITS = 0xFF;
constexpr uint8_t CGRAM_LINE_BITS = 0x1F;
const char COUNTER_TEXT[] = "ABC";
// The first cell of each row: of rows 0 and 1 of every glass, and of rows
// 2 and 3 of a four-row one (20x4: 0x14 and 0x54).
const uint8_t ROW_STARTS[] = {0x00, 0x40, 0x14, 0x54};
// Differs from every byte of DDRAM_PATTERN, so leftovers of that test cannot pass for it.
constexpr uint8_t ROW_START_BYTE = 0xA5;
// The 80 cells of the two DDRAM lines.
constexpr int LINE_CELLS = ROW_CELLS;

// The monotonic clock keeps the intervals right when the system time is set.
long long monotonicMicros()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// Both halves of a byte travel over DB4 to DB7, so the low half is folded onto the high one: wrong
// bits 0x20 and 0x02 both give 0x20, line DB5.
uint8_t linesOf(uint8_t wrongBits)
{
    return uint8_t((wrongBits & 0xF0) | (wrongBits << 4));
}

// A negative value is a failed transfer; callers return at once, leaving broken set.
bool read(ModuleLink &link, bool rs, int *value, ControllerFindings *found)
{
    *value = link.read(rs);
    found->broken = *value < 0;
    return !found->broken;
}

// Clear Display is sent with no wait, so that the first read can still catch the flag set.
void testBusyFlag(ModuleLink &link, ControllerFindings *found)
{
    link.instruction(CLEAR_DISPLAY, 0);
    const long long cleared = monotonicMicros();
    long long last = cleared;
    for (;;) {
        int value = 0;
        if (!read(link, false, &value, found))
            return;
        const long long now = monotonicMicros();
        const long elapsed = long(now - cleared);
        if (now - last > found->readMicros)
            found->readMicros = long(now - last);
        last = now;
        found->lastBusyRead = value;
        if (found->busyReads++ == 0)
            found->busyAtFirstRead = value & BUSY_FLAG;
        if (!(value & BUSY_FLAG)) {
            found->busyCleared = true;
            found->clearMicros = elapsed;
            return;
        }
        // Once the flag clears, setMicros keeps the last set read, so the two times bracket the
        // true one: set at 1200 and clear at 1800 means it ended in between.
        found->setMicros = found->clearMicros = elapsed;
        // Both limits must be passed: with reads 15 ms apart, the second at 30 ms is late, yet a
        // third is made.
        if (elapsed > BUSY_TIMEOUT_US && found->busyReads >= BUSY_MIN_READS)
            return;
    }
}

// Reads before each character and once more at the terminating NUL: four readings for "ABC". It
// counts on Clear Display having left the counter at 0.
void testCounter(ModuleLink &link, ControllerFindings *found)
{
    for (const char *c = COUNTER_TEXT;; ++c) {
        int value = 0;
        if (!read(link, false, &value, found))
            return;
        found->counter.push_back(value & ADDRESS_COUNTER);
        if (!*c)
            return;
        link.character(uint8_t(*c));
    }
}

void testRowStarts(ModuleLink &link, ControllerFindings *found)
{
    for (uint8_t start : ROW_STARTS) {
        link.instruction(uint8_t(SET_DDRAM | start), EXECUTION_US);
        link.character(ROW_START_BYTE);
        // Writing moved the address counter on, so it is set back before the read.
        link.instruction(uint8_t(SET_DDRAM | start), EXECUTION_US);
        int value = 0;
        if (!read(link, true, &value, found))
            return;
        if (value != ROW_START_BYTE)
            found->wrongRowStarts.push_back(start);
    }
}

// Each of the 80 cells written with its own address, then all read back.
void testAddressLines(ModuleLink &link, ControllerFindings *found)
{
    // Both lines are written in full before any read, so that cells sharing storage show: if 0x45
    // also lands in 0x05, that cell reads 0x45 and bit 0x40 is marked wrong.
    for (uint8_t line : {uint8_t(0), uint8_t(LINE2_ADDRESS)}) {
        link.instruction(uint8_t(SET_DDRAM | line), EXECUTION_US);
        for (int cell = 0; cell < LINE_CELLS; ++cell)
            link.character(uint8_t(line + cell));
    }
    for (uint8_t line : {uint8_t(0), uint8_t(LINE2_ADDRESS)}) {
        link.instruction(uint8_t(SET_DDRAM | line), EXECUTION_US);
        for (int cell = 0; cell < LINE_CELLS; ++cell) {
            int value = 0;
            if (!read(link, true, &value, found))
                return;
            const uint8_t address = uint8_t(line + cell);
            if (value == address)
                continue;
            if (!found->cellsWrong++)
                found->firstWrongCell = "0x" + lcd::hex(address) + " read as 0x" + lcd::hex(unsigned(value));
            found->wrongAddressBits |= uint8_t(address ^ value);
        }
    }
}

template <std::size_t N>
void testMemory(ModuleLink &link, bool cgram, const uint8_t (&pattern)[N], ControllerFindings *found)
{
    const uint8_t start = cgram ? SET_CGRAM : SET_DDRAM;
    const uint8_t compared = cgram ? CGRAM_LINE_BITS : ALL_BITS;
    link.instruction(start, EXECUTION_US);
    for (uint8_t byte : pattern)
        link.character(byte);
    link.instruction(start, EXECUTION_US);
    for (std::size_t i = 0; i < N; ++i) {
        int value = 0;
        if (!read(link, true, &value, found))
            return;
        ++found->ramBytes;
        // Of a CGRAM byte only the low five bits are compared.
        const uint8_t wrong = uint8_t((value ^ pattern[i]) & compared);
        if (!wrong)
            continue;
        if (!found->ramWrong++)
            found->firstWrong = "0x" + lcd::hex(pattern[i]) + " at " + (cgram ? "CGRAM" : "DDRAM") + " 0x"
                + lcd::hex(unsigned(i)) + " read as 0x" + lcd::hex(unsigned(value));
        found->wrongLines |= linesOf(wrong);
    }
}

}  // namespace

bool ControllerFindings::counterSteps() const
{
    // sizeof counts the NUL, hence 4; a failed read leaves fewer.
    if (counter.size() != sizeof COUNTER_TEXT)
        return false;
    for (std::size_t i = 0; i < counter.size(); ++i)
        if (counter[i] != int(i))
            return false;
    return true;
}

// The order matters: the counter test needs the state Clear Display leaves, and each later test
// overwrites the display RAM or moves the counter.
ControllerFindings testController(ModuleLink &link)
{
    ControllerFindings found;
    link.init();
    testBusyFlag(link, &found);
    // A controller still busy would ignore writes, so the rest is skipped; the empty counter keeps
    // works() false.
    if (!found.busyCleared || found.broken)
        return found;
    testCounter(link, &found);
    if (!found.broken)
        testMemory(link, false, DDRAM_PATTERN, &found);
    if (!found.broken)
        testMemory(link, true, CGRAM_PATTERN, &found);
    if (!found.broken)
        testRowStarts(link, &found);
    if (!found.broken)
        testAddressLines(link, &found);
    // Picks up failed writes too, whose calls above return nothing that is checked.
    found.broken = found.broken || link.broken();
    return found;
}
