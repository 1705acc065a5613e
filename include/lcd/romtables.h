// SPDX-License-Identifier: MIT
#ifndef LCD_ROMTABLES_H
#define LCD_ROMTABLES_H

// The HD44780's character generator ROMs as the datasheet's tables show
// them: each defined code and the character it shows. The typing tool
// takes the code for a typed character from here (charactermap.h); the
// virtual display draws each code with the dots it adds to these tables.
// Codes 0x00 to 0x0F are the CGRAM's and are in neither table.
#include "lcd/hd44780.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace hd44780 {

struct RomCharacter {
    uint8_t code;
    const char *text;       // UTF-8: the character the code shows
};

struct RomTable {
    const RomCharacter *characters;     // in ascending order of code
    std::size_t count;
};

// A00 leaves 0x10 to 0x1F, 0x80 to 0xA0 and 0xFE undefined; A02 defines
// every code from 0x10 on.
RomTable a00Table();
RomTable a02Table();

inline RomTable romTable(RomCode rom)
{
    return rom == RomCode::A02 ? a02Table() : a00Table();
}

// A ROM by its datasheet name, A00 or A02, in either letter case and with
// blanks around it, as a command line gives it; false for any other name.
bool romCode(const std::string &name, RomCode *rom);

}  // namespace hd44780

#endif
