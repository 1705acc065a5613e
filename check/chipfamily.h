// SPDX-License-Identifier: MIT
#ifndef CHIPFAMILY_H
#define CHIPFAMILY_H

#include "i2c/pcf8574.h"

#include <string>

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
