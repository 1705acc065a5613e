// SPDX-License-Identifier: MIT
#include "characterrom.h"

#include "romdots.h"

#include "lcd/romtables.h"

namespace {

// Answers what a character code shows, as text and as dots, from two tables of 256 entries, one
// for each ROM. Both are filled on the first lookup and then only read, so a lookup is an array
// index and a uint8_t code cannot fall outside.
constexpr uint8_t ALL_DOTS = 0x1F;

struct Table {
    QString text[256];
    CharacterRom::Glyph glyph[256];
    bool defined[256] = {};

    // The characters from the ROM's table, the dots from the virtual
    // display's own.
    Table(hd44780::RomTable rom, RomDotsTable dots)
    {
        // Every code gets its default first; the loops below overwrite just the codes their tables
        // list.
        for (int code = 0; code < 256; ++code) {
            text[code] = code < 0x10 ? QString() : QStringLiteral("\u2588");
            glyph[code].fill(ALL_DOTS);
        }
        for (const hd44780::RomCharacter *c = rom.characters; c != rom.characters + rom.count; ++c) {
            defined[c->code] = true;
            text[c->code] = QString::fromUtf8(c->text);
        }
        for (const RomDots *c = dots.characters; c != dots.characters + dots.count; ++c) {
            CharacterRom::Glyph &g = glyph[c->code];
            g.fill(0);
            const char *p = c->dots;
            // Rows are five characters with one separator between them, the leftmost ending up in
            // bit 4: "#...#" becomes 0x11.
            for (uint8_t &row : g) {
                for (int column = 0; column < 5 && *p; ++column, ++p)
                    row = uint8_t(row << 1 | (*p == '#'));
                if (*p)
                    ++p;
            }
        }
    }
};

const Table &table(sim::RomCode rom)
{
    static const Table a00(hd44780::a00Table(), a00Dots());
    static const Table a02(hd44780::a02Table(), a02Dots());
    return rom == sim::RomCode::A02 ? a02 : a00;
}

}  // namespace

bool CharacterRom::isDefined(uint8_t code, sim::RomCode rom)
{
    return table(rom).defined[code];
}

QString CharacterRom::text(uint8_t code, sim::RomCode rom)
{
    return table(rom).text[code];
}

CharacterRom::Glyph CharacterRom::glyph(uint8_t code, sim::RomCode rom)
{
    return table(rom).glyph[code];
}
