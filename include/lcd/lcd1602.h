// SPDX-License-Identifier: MIT
#ifndef LCD1602_H
#define LCD1602_H

#include "lcd/backpack.h"

#include "lcd/transport.h"

#include <cstdint>
#include <memory>
#include <string>

class pcf8574;

// HD44780-compatible 16x2 character display: its instructions, sent over a
// transport (lcd/transport.h) that knows the module. Behind a PCF8574
// backpack, wired as lcd/backpack.h names the pins or as another
// backpack::Wiring says, or behind any other expander (lcd/expanders.h),
// the controller runs in 4-bit mode; with an I2C interface of its own
// (lcd/native.h) in 8-bit mode. The driver waits with
// fixed-length waits (hd44780::delay) and never reads on its own; read4
// reads the controller for a caller that asks.
//
// A transfer that fails (a loose wire, a module unplugged or switched off)
// can leave the controller a nibble out of step, fed a wrong instruction or
// back in 8-bit mode. The driver notes the failure, and the next text or
// cursor operation (print, clear, returnhome, shift, ddramaddress) first
// brings the controller back: the init sequence, the display control that
// the caller last set, and then what the display showed: the text last
// printed, the address last set and the display shift that the caller's
// shifts add up to, where the operation does not replace them itself.
// Nothing is reported but through get_wireerror(); without failures nothing
// is sent beyond what each operation sends.
class lcd1602
{
public:
    // On a PCF8574 backpack.
    explicit lcd1602(pcf8574 *w, const backpack::Wiring &wiring = backpack::COMMON_WIRING);
    // On any transport, not owned.
    explicit lcd1602(lcd::Transport *t);
    ~lcd1602();

    lcd1602(const lcd1602 &) = delete;
    lcd1602 &operator=(const lcd1602 &) = delete;

    // Initialisation by instruction: 4-bit (on a native controller 8-bit),
    // two lines, display off and cleared, the address advancing after each character. Gives 0.
    int init();
    // Clears the display and writes the bytes before the first newline to
    // row 0 and those after it to row 1, at most 40 bytes each.
    void print(std::string s);

    // Instructions; flag arguments are the instruction's bit values.
    void clear();
    void returnhome();
    // Entry Mode Set; the name is kept on purpose.
    void inputset(int direction, int shift);
    void displaycontrol(int dspon, int cron, int blinkon);
    void shift(int dspshift, int direction);
    void functionset(int datasize, int rows, int fontstyle);
    void cgramaddress(int address);
    void ddramaddress(int address);

    // Transfer: one instruction or character as two nibbles; one nibble
    // with its enable strobe.
    void command4(uint8_t command);
    void data4(uint8_t data);
    void send(int rs, uint8_t data);
    // One read cycle as two nibbles, the high one first: with rs 0 the busy
    // flag (bit 7) and the address counter, with rs 1 the byte at the
    // address counter, which then steps. Gives the byte, or the negative
    // errno of the first read that failed. The caller waits for the
    // controller as after a write: a data read keeps it busy as long.
    int read4(int rs);

    // The backlight on (non-zero) or off; init switches it on.
    void backlight(int on);
    // The errno of a transfer that failed since the last init, 0 while none has.
    int get_wireerror();

private:
    // What recover writes again after the init sequence and the display
    // control: what the operation that follows does not replace itself.
    enum Restore { Nothing = 0, Text = 1, Cursor = 2, Shift = 4 };
    // The init sequence and the caller's display control again, and what
    // the display showed, when a transfer has failed since the last init.
    void recover(int restore);
    // The rows of a print, without its Clear Display.
    void writeRows(const std::string &s);
    // One instruction byte and the controller's execution time after it.
    void instruction(uint8_t command, unsigned wait);
    // A transport's result: a failure is kept in wireerror.
    void note(int result);

    // The PCF8574 backpack's transport when the driver made it.
    std::unique_ptr<lcd::Transport> own;
    // What every byte goes through; not owned.
    lcd::Transport *wire;
    // The errno of a transfer that failed since the last init, 0 while none has.
    int wireerror;
    // The display-control flags (display on, cursor, blink) last set with
    // displaycontrol; init's own display-off does not change them.
    int dspcontrol;
    // What the display shows, for recover: the text last printed (empty
    // after clear), the DDRAM address last set (-1 before any) and the
    // display shift, in cells to the left (0 to 39), that the display
    // shifts since the last Clear Display or Return Home add up to.
    std::string shown;
    int cursor;
    int displayshift;
};

// The driver's waits.
namespace hd44780 {

// Every wait of the display driver: the controller's execution and
// enable-pulse times. Made by timedWait unless a program has put its own
// wait in its place with setDelay.
void delay(unsigned microseconds);

// A program that watches the driver's waits (the test programs record each
// one on the simulated bus, the benchmark counts them) makes them with its
// own function; nullptr gives them back to timedWait.
using Wait = void (*)(unsigned microseconds);
void setDelay(Wait wait);

// Waits at least `microseconds` and returns as soon after that as it can,
// without the tens of microseconds that a plain sleep adds to each wait
// (the kernel's timer slack and the wake-up). Short waits spin on the
// monotonic clock; longer ones sleep most of the time and spin the rest.
void timedWait(unsigned microseconds);

}  // namespace hd44780


#endif
