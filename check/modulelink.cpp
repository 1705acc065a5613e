// SPDX-License-Identifier: MIT
#include "modulelink.h"

#include "transfers.h"

#include "lcd/hd44780.h"
#include "lcd/lcd1602.h"

using namespace hd44780;

namespace {

// The datasheet's waits: after power-on's first Function Set nibble, after
// the second, and an instruction's or a character's execution time.
constexpr unsigned FIRST_NIBBLE_WAIT_US = 4100;
constexpr unsigned SECOND_NIBBLE_WAIT_US = 100;
constexpr unsigned EXECUTION_US = 50;
// Clear Display fills the whole display RAM with blanks, so it needs far longer than the 50 µs
// that serves the other instructions.
constexpr unsigned CLEAR_US = 2000;
constexpr unsigned EIGHT_BIT_NIBBLE = 0x3;
constexpr unsigned FOUR_BIT_NIBBLE = 0x2;

}  // namespace

ModuleLink::ModuleLink(Transfers &transfers, const backpack::Wiring &wiring, bool backlightOnHigh)
    : transfers(transfers), wiring(wiring), backlightOnHigh(backlightOnHigh)
{
}

uint8_t ModuleLink::pins(bool rs, bool rw, bool en, unsigned nibble) const
{
    uint8_t p = backpack::dataPins(wiring, nibble);
    if (rs)
        p |= backpack::pin(wiring.rs);
    if (rw)
        p |= backpack::pin(wiring.rw);
    if (en)
        p |= backpack::pin(wiring.en);
    // The pin goes high when the wanted state and the polarity agree: lit on an on-when-high
    // board, or dark on an on-when-low one. Every byte carries it, so the backlight holds steady
    // through a transfer.
    if (lit == backlightOnHigh)
        p |= backpack::pin(wiring.backlight);
    return p;
}

// The controller latches the nibble when E falls, so the second byte repeats RS and the data
// unchanged and drops E alone.
void ModuleLink::writeNibble(bool rs, unsigned nibble)
{
    transfers.write(pins(rs, false, true, nibble));
    transfers.write(pins(rs, false, false, nibble));
}

int ModuleLink::readNibble(bool rs)
{
    // The data pins high before E rises, and low again only after E fell.
    int read = transfers.write(pins(rs, true, false, 0xF));
    if (read >= 0)
        read = transfers.write(pins(rs, true, true, 0xF));
    if (read >= 0)
        read = transfers.read();
    // Written even after a failure above, so that E does not stay high with the controller driving
    // the data lines. The first error is the one returned.
    const int ended = transfers.write(pins(rs, true, false, 0xF));
    if (read >= 0 && ended < 0)
        read = ended;
    return read < 0 ? read : int(backpack::dataNibble(wiring, unsigned(read)));
}

void ModuleLink::instruction(uint8_t command, unsigned waitMicros)
{
    writeNibble(false, command >> 4);
    writeNibble(false, command & 0xF);
    delay(waitMicros);
}

void ModuleLink::character(uint8_t code)
{
    writeNibble(true, code >> 4);
    writeNibble(true, code & 0xF);
    delay(EXECUTION_US);
}

// The controller gives the high nibble first: 0x4 then 0x1 make 0x41. With RS low the byte is the
// busy flag and address counter, with RS high the RAM's data.
int ModuleLink::read(bool rs)
{
    const int high = readNibble(rs);
    if (high < 0)
        return high;
    const int low = readNibble(rs);
    if (low < 0)
        return low;
    delay(EXECUTION_US);
    return (high << 4) | low;
}

void ModuleLink::init()
{
    lit = true;
    transfers.write(pins(false, false, false, 0));
    // Three times 0x3 brings the controller to 8-bit mode whatever state it was in, even halfway
    // through a 4-bit transfer. Each is a single nibble with a fixed wait, as the busy flag cannot
    // be read yet.
    writeNibble(false, EIGHT_BIT_NIBBLE);
    delay(FIRST_NIBBLE_WAIT_US);
    writeNibble(false, EIGHT_BIT_NIBBLE);
    delay(SECOND_NIBBLE_WAIT_US);
    writeNibble(false, EIGHT_BIT_NIBBLE);
    delay(SECOND_NIBBLE_WAIT_US);
    // Still taken as a whole 8-bit instruction, so one nibble suffices; from here on every byte
    // goes out as two.
    writeNibble(false, FOUR_BIT_NIBBLE);
    delay(EXECUTION_US);
    instruction(FUNCTION_SET | TWO_LINES, EXECUTION_US);
    instruction(DISPLAY_CTRL, EXECUTION_US);
    instruction(CLEAR_DISPLAY, CLEAR_US);
    instruction(ENTRY_MODE | ENTRY_INC, EXECUTION_US);
    instruction(DISPLAY_CTRL | DISPLAY_ON, EXECUTION_US);
}

void ModuleLink::print(const std::string &row0, const std::string &row1)
{
    instruction(CLEAR_DISPLAY, CLEAR_US);
    for (char c : row0)
        character(uint8_t(c));
    if (row1.empty())
        return;
    instruction(uint8_t(SET_DDRAM | LINE2_ADDRESS), EXECUTION_US);
    for (char c : row1)
        character(uint8_t(c));
}

void ModuleLink::backlight(bool on)
{
    lit = on;
    transfers.write(pins(false, false, false, 0));
}

// The writing methods drop the result of each transfer, so a caller learns of their failure only
// here.
bool ModuleLink::broken() const
{
    return transfers.broken();
}
