// SPDX-License-Identifier: MIT
#ifndef LCD_MODULES_H
#define LCD_MODULES_H

// The I2C character modules that the programs drive, by family: what each
// is called on a command line, the addresses it answers at, its wiring,
// and the transport that reaches it.
#include "lcd/backpack.h"
#include "lcd/transport.h"

#include <memory>
#include <string>

namespace lcd {

enum class Module {
    Pcf8574,    // a PCF8574 (or PCF8574A) backpack
    Mcp23008,   // the MCP23008 backpack
    Mcp23017,   // the MCP23017 RGB plate with five buttons
    Aip31068,   // an AiP31068 controller's own I2C interface
    St7032,     // an ST7032's
};

// "pcf8574", "mcp23008", "mcp23017", "aip31068", "st7032".
const char *moduleName(Module kind);
// The family of a name as moduleName gives it; false for any other.
bool moduleKind(const std::string &name, Module *kind);
// "pcf8574, mcp23008, mcp23017, aip31068, st7032", for the programs' help
// and messages.
std::string moduleNames();

// Whether the family's controller has an I2C interface of its own.
bool isNative(Module kind);
// The addresses that the family answers at, first and last included: its
// address pins' range (0x20 to 0x27), or the one address of a native
// controller (0x3E).
int firstAddress(Module kind);
int lastAddress(Module kind);
// The highest expander pin that a wiring may name: 7, or 15 on the MCP23017.
int highestPin(Module kind);
// The family's own wiring of its expander's pins (native: none, the
// common one is given).
backpack::Wiring defaultWiring(Module kind);

// A transport to the module at the line and address, wired as `wiring`
// says (for an expander); for a native controller on an RGB module, its
// LED driver at `ledAddress` (-1: none). Whether its device file opened
// tells connected().
std::unique_ptr<Transport> openModule(Module kind, int line, int address, const backpack::Wiring &wiring,
                                      int ledAddress = -1);

}  // namespace lcd

#endif
