// SPDX-License-Identifier: MIT
#ifndef ROMTABLES_H
#define ROMTABLES_H

#include <cstddef>
#include <cstdint>

// One character of a character generator ROM as the datasheet's table
// shows it.
struct RomCharacter {
    uint8_t code;
    const char *text;       // UTF-8: the character it shows
    const char *dots;       // dot rows from the top, five each, '#' lit; rows not given are dark
};

struct RomTable {
    const RomCharacter *characters;
    std::size_t count;
};

// The defined characters of ROM A00 and of ROM A02.
RomTable a00Table();
RomTable a02Table();

#endif
