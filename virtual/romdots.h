// SPDX-License-Identifier: MIT
#ifndef ROMDOTS_H
#define ROMDOTS_H

#include <cstddef>
#include <cstdint>

// The dots of one character of a character generator ROM, as the
// datasheet's table draws it; the character it shows is in the ROM's table
// (lcd/romtables.h).
struct RomDots {
    uint8_t code;
    const char *dots;       // dot rows from the top, five each, '#' lit; rows not given are dark
};

struct RomDotsTable {
    const RomDots *characters;
    std::size_t count;
};

// The dots of every defined character of ROM A00 and of ROM A02.
RomDotsTable a00Dots();
RomDotsTable a02Dots();

#endif
