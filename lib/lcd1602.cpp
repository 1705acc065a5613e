// SPDX-License-Identifier: MIT
#include "lcd/lcd1602.h"

#include "i2c/pcf8574.h"
#include "lcd/backpack.h"
#include "lcd/expanders.h"
#include "lcd/hd44780.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

using namespace hd44780;

namespace {

// Execution times from the datasheet (270 kHz clock: 1.52 ms and 37 us),
// with margin for slow clones.
constexpr unsigned LONG_EXECUTION_US = 5000;     // Clear Display, Return Home
constexpr unsigned EXECUTION_US = 50;            // every other instruction, a character

// Initialisation by instruction: Function Set as a bare high nibble, which
// the controller takes whether its interface is 8 or 4 bits wide.
constexpr uint8_t FUNCTION_SET_8BIT = (FUNCTION_SET | DATA_8BIT) >> 4;   // 0x3
constexpr uint8_t FUNCTION_SET_4BIT = FUNCTION_SET >> 4;                 // 0x2
// The datasheet's waits after the first two 8-bit Function Sets.
constexpr unsigned FIRST_FUNCTION_SET_US = 5000;     // more than 4.1 ms
constexpr unsigned SECOND_FUNCTION_SET_US = 150;     // more than 100 us

}  // namespace

lcd1602::lcd1602(pcf8574 *w, const backpack::Wiring &wiring)
    : own(std::make_unique<lcd::Pcf8574Transport>(w, wiring)), wire(own.get()), wireerror(0), dspcontrol(0),
      cursor(-1), displayshift(0)
{
}

lcd1602::lcd1602(lcd::Transport *t) : wire(t), wireerror(0), dspcontrol(0), cursor(-1), displayshift(0)
{
}

lcd1602::~lcd1602()
{
}

int lcd1602::init()
{
    // The controller may come up in either interface mode: three 8-bit
    // Function Sets put it in 8-bit mode, and the 4-bit one switches it over.
    // A native controller's interface is 8 bits wide for good: the same
    // Function Sets as whole bytes.
    wireerror = 0;
    note(wire->start());
    if (wire->width() == 4) {
        send(0, FUNCTION_SET_8BIT);
        delay(FIRST_FUNCTION_SET_US);
        send(0, FUNCTION_SET_8BIT);
        delay(SECOND_FUNCTION_SET_US);
        send(0, FUNCTION_SET_8BIT);
        delay(EXECUTION_US);
        send(0, FUNCTION_SET_4BIT);
        delay(EXECUTION_US);
        functionset(0, TWO_LINES, 0);
    } else {
        instruction(FUNCTION_SET | DATA_8BIT, FIRST_FUNCTION_SET_US);
        instruction(FUNCTION_SET | DATA_8BIT, SECOND_FUNCTION_SET_US);
        instruction(FUNCTION_SET | DATA_8BIT, EXECUTION_US);
        functionset(DATA_8BIT, TWO_LINES, 0);
    }
    // Display off, cleared: the caller's display control stays as it set it.
    instruction(DISPLAY_CTRL, EXECUTION_US);
    instruction(CLEAR_DISPLAY, LONG_EXECUTION_US);
    inputset(ENTRY_INC, 0);
    displayshift = 0;
    return 0;
}

void lcd1602::print(std::string s)
{
    // Brought back once, before the text: a failure within the text waits
    // for the next operation. The text replaces what was shown, so there is
    // nothing to write again first.
    recover(Nothing);
    instruction(CLEAR_DISPLAY, LONG_EXECUTION_US);
    writeRows(s);
    shown = s;
    displayshift = 0;
}

void lcd1602::clear()
{
    recover(Nothing);
    instruction(CLEAR_DISPLAY, LONG_EXECUTION_US);
    shown.clear();
    cursor = 0;
    displayshift = 0;
}

void lcd1602::returnhome()
{
    recover(Text | Cursor);
    instruction(RETURN_HOME, LONG_EXECUTION_US);
    cursor = 0;
    displayshift = 0;
}

void lcd1602::inputset(int direction, int shift)
{
    instruction(uint8_t(ENTRY_MODE | direction | shift), EXECUTION_US);
}

void lcd1602::displaycontrol(int dspon, int cron, int blinkon)
{
    dspcontrol = dspon | cron | blinkon;
    instruction(uint8_t(DISPLAY_CTRL | dspcontrol), EXECUTION_US);
}

void lcd1602::shift(int dspshift, int direction)
{
    recover(Text | Cursor | Shift);
    instruction(uint8_t(SHIFT | dspshift | direction), EXECUTION_US);
    // Counted whether or not its transfers went through: the caller asked
    // for it, and a recovery brings the display there.
    if (dspshift & SHIFT_DISPLAY)
        displayshift = (displayshift + (direction & SHIFT_RIGHT ? ROW_CELLS - 1 : 1)) % ROW_CELLS;
}

void lcd1602::functionset(int datasize, int rows, int fontstyle)
{
    instruction(uint8_t(FUNCTION_SET | datasize | rows | fontstyle), EXECUTION_US);
}

void lcd1602::cgramaddress(int address)
{
    instruction(uint8_t(SET_CGRAM | (address & 0x3F)), EXECUTION_US);
}

void lcd1602::ddramaddress(int address)
{
    recover(Text | Shift);
    // Cut to eight bits: only the low seven bits of the address remain.
    instruction(uint8_t(SET_DDRAM | address), EXECUTION_US);
    cursor = address;
}

void lcd1602::recover(int restore)
{
    if (!wireerror)
        return;
    const int shifted = displayshift;
    // init's three 8-bit Function Sets bring the controller to 8-bit mode
    // from any nibble phase, and from the 8-bit mode of a module that lost
    // power; init clears the mark, and a transfer that fails on the way sets
    // it again for the next operation. init also clears the display: what
    // it showed is written again, so that a button after the failure acts
    // on the text the label shows.
    init();
    instruction(uint8_t(DISPLAY_CTRL | dspcontrol), EXECUTION_US);
    if ((restore & Text) && !shown.empty())
        writeRows(shown);
    if ((restore & Cursor) && cursor >= 0)
        instruction(uint8_t(SET_DDRAM | cursor), EXECUTION_US);
    if (restore & Shift) {
        // The shorter way round the 40 cells of a line.
        const bool right = shifted > ROW_CELLS / 2;
        for (int n = right ? ROW_CELLS - shifted : shifted; n > 0; --n)
            instruction(uint8_t(SHIFT | SHIFT_DISPLAY | (right ? SHIFT_RIGHT : 0)), EXECUTION_US);
        displayshift = shifted;
    }
}

// Row 0 from the bytes before the first newline, row 1 from those after
// it, each from its row's first cell, up to a zero byte and at most a
// row's 40 cells.
void lcd1602::writeRows(const std::string &s)
{
    std::string rows[2];
    int nrows = 1;
    std::string::size_type newline = s.find('\n');
    if (newline == std::string::npos) {
        rows[0] = s;
    } else {
        rows[0] = s.substr(0, newline);
        rows[1] = s.substr(newline + 1);
        nrows = 2;
    }

    for (int r = 0; r < nrows; ++r) {
        instruction(uint8_t(SET_DDRAM | (r * LINE2_ADDRESS)), EXECUTION_US);
        const std::string &row = rows[r];
        for (std::string::size_type i = 0; i < row.size() && i < ROW_CELLS && row[i] != '\0'; ++i)
            data4(uint8_t(row[i]));
    }
}

void lcd1602::instruction(uint8_t command, unsigned wait)
{
    command4(command);
    delay(wait);
}

void lcd1602::command4(uint8_t command)
{
    note(wire->byte(0, command));
}

void lcd1602::data4(uint8_t data)
{
    note(wire->byte(1, data));
    delay(EXECUTION_US);
}

void lcd1602::send(int rs, uint8_t data)
{
    note(wire->nibble(rs, data));
}

int lcd1602::read4(int rs)
{
    int written = 0;
    const int value = wire->read(rs, &written);
    note(written);
    return value;
}

void lcd1602::backlight(int on)
{
    note(wire->backlight(on));
}

int lcd1602::get_wireerror()
{
    return wireerror;
}

void lcd1602::note(int result)
{
    // A failed transfer is not retried on its own: the controller cannot be
    // asked what it latched. The next text or cursor operation brings it
    // back instead (recover).
    if (result < 0)
        wireerror = -result;
}

// --- The waits ---------------------------------------------------------

// Every wait of the driver; a program that watches them has put its own
// wait in place of timedWait.
namespace {

hd44780::Wait wait = hd44780::timedWait;

}  // namespace

void hd44780::setDelay(Wait w)
{
    wait = w ? w : timedWait;
}

void hd44780::delay(unsigned microseconds)
{
    wait(microseconds);
}

namespace {

constexpr long long NS_PER_US = 1000;
constexpr long long NS_PER_S = 1000000000;

// Waits up to this long are spun whole: a sleep would overrun them.
constexpr unsigned SPIN_ONLY_US = 200;
// How late the thread may run again after its timer has fired, beyond the
// timer slack.
constexpr long long WAKE_UP_NS = 100 * NS_PER_US;

long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * NS_PER_S + now.tv_nsec;
}

}  // namespace

void hd44780::timedWait(unsigned microseconds)
{
    const long long deadline = monotonicNs() + microseconds * NS_PER_US;

    if (microseconds > SPIN_ONLY_US) {
        // The kernel may fire the timer up to the thread's slack late: wake
        // up early by that and the wake-up time, and spin the rest.
        const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        const long long wakeUp = deadline - (slack > 0 ? slack : 0) - WAKE_UP_NS;
        const timespec at{time_t(wakeUp / NS_PER_S), long(wakeUp % NS_PER_S)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }

    while (monotonicNs() < deadline) {
    }
}
