// SPDX-License-Identifier: MIT
#ifndef MODULEFAMILY_H
#define MODULEFAMILY_H

// The module families beside the PCF8574 backpack, for the check: an
// MCP23008 or MCP23017 told by its registers' values after power-on, a
// native controller by its acknowledge of a write; then what each can
// show, tested through its transport.
#include "lcd/modules.h"

#include <string>

namespace modulefamily {

// What was recognised at an address.
enum class Found { Nothing, Mcp23008, Mcp23017, Native };

// The registers that tell the expanders apart, as Read Byte Data gives
// them (no register is written): an MCP23008 reads IODIR 0xFF at 0x00 and
// 0x00 in IPOL to INTCAP (0x01 to 0x08) and OLAT (0x0A); an MCP23017 with
// IOCON.BANK 0 reads 0xFF in IODIRA and IODIRB (0x00, 0x01) and 0x00 from
// IPOLA to IOCON (0x02 to 0x0B). Only for a device that is no PCF8574: on
// one, each register's number would be written to its pins.
Found recogniseExpander(int line, int address);
// Whether a write-only controller acknowledges an SMBus Quick Write at the
// address (0x3E).
bool acknowledgesWrite(int line, int address);

// The family in words: "an MCP23008 backpack", "an MCP23017 RGB plate",
// "a native I2C controller (AiP31068 or ST7032)".
std::string familyWords(Found found);
// Its name in the JSON report and on --module: "mcp23008", "mcp23017",
// "native".
std::string familyName(Found found);

// What a family's module showed.
struct Result {
    // The module was read back and holds what was written.
    bool works = false;
    // The module cannot be read (R/W tied to ground, a write-only
    // controller): what was written is for the user to see on the glass.
    bool writeOnly = false;
    // The errno of a transfer that failed, 0 when none did.
    int error = 0;
    // One line for the verdict, after the family and address.
    std::string verdict;
};

// Brings the module up through its family's transport, writes `text` on
// it (rows split at '\n') and, where the module can be read, reads it back
// from DDRAM and the busy flag. Leaves the display on, showing the text,
// with the backlight on.
Result test(Found found, int line, int address, const std::string &text);

}  // namespace modulefamily

#endif
