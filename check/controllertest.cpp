// SPDX-License-Identifier: MIT
#include "controllertest.h"

#include "lcd/hd44780.h"
#include "lcd/hex.h"
#include "lcd/lcd1602.h"

#include <ctime>

using namespace hd44780;

namespace {

// How long the busy flag may stay set after Clear Display: the datasheet's
// 1.52 ms at 270 kHz, and room for a slow clone's clock; at least this
// many reads, on however slow a bus.
constexpr long BUSY_TIMEOUT_US = 20000;
constexpr int BUSY_MIN_READS = 3;
// A character written or read keeps the controller busy 37 us.
constexpr unsigned DATA_READ_WAIT_US = 50;

// Every data bit set and clear, in both nibbles; the DDRAM holds them in
// row 0, the CGRAM in its first character. A CGRAM line shows bits 0 to 4
// only, and controllers differ in whether they keep bits 5 to 7: only the
// five are written and compared there.
const uint8_t DDRAM_PATTERN[] = {0x00, 0xFF, 0x55, 0xAA, 0x0F, 0xF0, 0x33, 0xCC,
                                 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
const uint8_t CGRAM_PATTERN[] = {0x1F, 0x00, 0x15, 0x0A, 0x10, 0x0F, 0x11, 0x0E};
constexpr uint8_t ALL_BITS = 0xFF;
constexpr uint8_t CGRAM_LINE_BITS = 0x1F;
const char COUNTER_TEXT[] = "ABC";

long long monotonicMicros()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// The data lines DB4 to DB7 that carry the wrong bits of a byte: in 4-bit
// mode each line carries one bit of each nibble.
uint8_t linesOf(uint8_t wrongBits)
{
    return uint8_t((wrongBits & 0xF0) | (wrongBits << 4));
}

// Clear Display, then the busy flag read until it clears.
void testBusyFlag(lcd1602 &lcd, ControllerFindings *found)
{
    lcd.command4(CLEAR_DISPLAY);
    const long long cleared = monotonicMicros();
    for (;;) {
        const int value = lcd.read4(0);
        const long elapsed = long(monotonicMicros() - cleared);
        if (value < 0) {
            found->error = -value;
            return;
        }
        found->lastBusyRead = value;
        if (found->busyReads++ == 0)
            found->busyAtFirstRead = value & BUSY_FLAG;
        if (!(value & BUSY_FLAG)) {
            found->busyCleared = true;
            found->clearMicros = elapsed;
            return;
        }
        found->setMicros = found->clearMicros = elapsed;
        if (elapsed > BUSY_TIMEOUT_US && found->busyReads >= BUSY_MIN_READS)
            return;
    }
}

// The address counter at 0 after Clear Display, then after each character.
void testCounter(lcd1602 &lcd, ControllerFindings *found)
{
    for (const char *c = COUNTER_TEXT;; ++c) {
        const int value = lcd.read4(0);
        if (value < 0) {
            found->error = -value;
            return;
        }
        found->counter.push_back(value & ADDRESS_COUNTER);
        if (!*c)
            return;
        lcd.data4(uint8_t(*c));
    }
}

// Writes the pattern at address 0 of a memory and reads it back.
template <std::size_t N>
void testMemory(lcd1602 &lcd, bool cgram, const uint8_t (&pattern)[N], ControllerFindings *found)
{
    auto toStart = [&] { cgram ? lcd.cgramaddress(0) : lcd.ddramaddress(0); };
    const uint8_t compared = cgram ? CGRAM_LINE_BITS : ALL_BITS;
    toStart();
    for (uint8_t byte : pattern)
        lcd.data4(byte);
    toStart();
    for (std::size_t i = 0; i < N; ++i) {
        const int value = lcd.read4(1);
        delay(DATA_READ_WAIT_US);
        if (value < 0) {
            found->error = -value;
            return;
        }
        ++found->ramBytes;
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
    if (counter.size() != sizeof COUNTER_TEXT)
        return false;
    for (std::size_t i = 0; i < counter.size(); ++i)
        if (counter[i] != int(i))
            return false;
    return true;
}

ControllerFindings testController(lcd1602 &lcd)
{
    ControllerFindings found;
    lcd.init();
    lcd.displaycontrol(DISPLAY_ON, 0, 0);
    testBusyFlag(lcd, &found);
    if (!found.busyCleared || found.error)
        return found;
    testCounter(lcd, &found);
    if (!found.error)
        testMemory(lcd, false, DDRAM_PATTERN, &found);
    if (!found.error)
        testMemory(lcd, true, CGRAM_PATTERN, &found);
    if (!found.error)
        found.error = lcd.get_wireerror();
    return found;
}
