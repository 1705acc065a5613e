// SPDX-License-Identifier: MIT
#ifndef CHARACTERROM_H
#define CHARACTERROM_H

#include "sim/hd44780model.h"

#include <QString>

#include <array>
#include <cstdint>

// The HD44780's character generator ROMs, 5x8 dots: A00 (Japanese standard
// font, the default) and A02 (European standard font). Codes 0x00 to 0x0F
// are the eight CGRAM characters (8 to 15 mirror 0 to 7). A00 leaves 0x10
// to 0x1F, 0x80 to 0xA0 and 0xFE undefined, and the virtual display shows
// those as a full block; A02 defines every code from 0x10 on.
class CharacterRom
{
public:
    // Eight dot rows, top first; bit 4 is the leftmost dot, bit 0 the
    // rightmost. Row 7 is the cursor line, left dark by the A00 characters.
    using Glyph = std::array<uint8_t, 8>;

    static bool isCgram(uint8_t code) { return code < 0x10; }
    static bool isDefined(uint8_t code, sim::RomCode rom = sim::RomCode::A00);

    // The character the code shows, as Unicode text. A00: ASCII as is but
    // 0x5C as ¥, 0x7E as → and 0x7F as ←; 0xA1 to 0xDF half-width
    // katakana. A02: ASCII as is, 0x7F as ⌂; Latin-1 letters from 0xC0 on.
    // Undefined codes give █; CGRAM codes an empty string.
    static QString text(uint8_t code, sim::RomCode rom = sim::RomCode::A00);
    // The dots of a ROM character; a full block for an undefined code and
    // for a CGRAM code, whose pattern lives in the controller's CGRAM.
    static Glyph glyph(uint8_t code, sim::RomCode rom = sim::RomCode::A00);
};

#endif
