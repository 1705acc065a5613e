// SPDX-License-Identifier: MIT
#ifndef CHIPFAMILY_H
#define CHIPFAMILY_H

#include <string>

// The addresses that a backpack's expander answers at: 0x20 plus its
// address pins A2 A1 A0 for a PCF8574, 0x38 plus them for a PCF8574A.
constexpr int PCF8574_FIRST = 0x20, PCF8574_LAST = 0x27;
constexpr int PCF8574A_FIRST = 0x38, PCF8574A_LAST = 0x3F;

// Which chip family an address belongs to, in words.
inline std::string chipFamily(int address)
{
    if (address >= PCF8574_FIRST && address <= PCF8574_LAST)
        return "a PCF8574's address (0x20 to 0x27)";
    if (address >= PCF8574A_FIRST && address <= PCF8574A_LAST)
        return "a PCF8574A's address (0x38 to 0x3F)";
    return "neither a PCF8574's address (0x20 to 0x27) nor a PCF8574A's (0x38 to 0x3F)";
}

#endif
