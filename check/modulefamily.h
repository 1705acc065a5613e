// SPDX-License-Identifier: MIT
#ifndef MODULEFAMILY_H
#define MODULEFAMILY_H

// The module families beside the PCF8574 backpack, for the check: an
// MCP23008 or MCP23017 told by its registers' values after power-on, a
// native controller by its acknowledge of a write; then what each can
// show, tested through its transport.
#include "lcd/modules.h"

#include <cstdint>
#include <string>

namespace modulefamily {

// What was recognised at an address.
enum class Found { Nothing, Mcp23008, Mcp23017, Native };

// An MCP23008 or MCP23017 told by its registers, from reads alone (a
// write to a PCF8574 would set its pins, and could drive a module): one
// read of 22 bytes steps the expander's register pointer through its
// registers, the MCP23008's 11 (0x00 to 0x0A) twice over, the MCP23017's
// 22 (0x00 IODIRA to 0x15 OLATB, IOCON.BANK 0) once, each wrapping to
// 0x00 after its last; a PCF8574 reads its pins' one level 22 times.
// Nothing for a PCF8574 or a chip that reads alike.
Found recogniseExpander(int line, int address);
// The same in two steps, for a caller that handles the read's failure: the
// 22 bytes read (0, or the read's negative errno), and what they tell.
constexpr int REGISTER_READ = 22;
int readRegisterFile(int line, int address, uint8_t bytes[REGISTER_READ]);
Found classify(const uint8_t bytes[REGISTER_READ]);
// Whether a write-only controller acknowledges an SMBus Quick Write at the
// address (0x3E).
bool acknowledgesWrite(int line, int address);
// Whether it acknowledges a Receive Byte, as a native controller does not.
bool acknowledgesRead(int line, int address);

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
