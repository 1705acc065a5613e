// SPDX-License-Identifier: MIT
#ifndef CHARACTERROM_H
#define CHARACTERROM_H

#include <QString>

#include <array>
#include <cstdint>

// The HD44780's character generator ROM A00 (Japanese standard font), 5x8
// dots. Codes 0x00 to 0x0F are the eight CGRAM characters (8 to 15 mirror
// 0 to 7); the ROM leaves 0x10 to 0x1F, 0x80 to 0xA0 and 0xFE undefined,
// and the virtual display shows those as a full block.
class CharacterRom
{
public:
    // Eight dot rows, top first; bit 4 is the leftmost dot, bit 0 the
    // rightmost. Row 7 is the cursor line, left dark by ROM characters.
    using Glyph = std::array<uint8_t, 8>;

    static bool isCgram(uint8_t code) { return code < 0x10; }
    static bool isDefined(uint8_t code);

    // The character the code shows, as Unicode text: ASCII as is but 0x5C
    // as ¥, 0x7E as → and 0x7F as ←; 0xA1 to 0xDF half-width katakana.
    // Undefined codes give █; CGRAM codes an empty string.
    static QString text(uint8_t code);
    // The dots of a ROM character; a full block for an undefined code and
    // for a CGRAM code, whose pattern lives in the controller's CGRAM.
    static Glyph glyph(uint8_t code);
};

#endif
