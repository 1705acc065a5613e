// SPDX-License-Identifier: MIT
#include "characterrom.h"

#include "romtables.h"

namespace {

constexpr uint8_t ALL_DOTS = 0x1F;

// Each array has 256 entries, so every uint8_t code is a valid index.
struct Table {
    QString text[256];
    CharacterRom::Glyph glyph[256];
    bool defined[256] = {};

    explicit Table(RomTable rom)
    {
        for (int code = 0; code < 256; ++code) {
            text[code] = code < 0x10 ? QString() : QStringLiteral("\u2588");
            glyph[code].fill(ALL_DOTS);
        }
        for (const RomCharacter *c = rom.characters; c != rom.characters + rom.count; ++c) {
            defined[c->code] = true;
            text[c->code] = QString::fromUtf8(c->text);
            CharacterRom::Glyph &g = glyph[c->code];
            // Clears the full block set above, whose bits the shifting below would otherwise carry
            // along.
            g.fill(0);
            const char *p = c->dots;
            for (uint8_t &row : g) {
                // A row ends after five dots or at the end of the string, and one separator is
                // skipped after it. "#...#" shifts in as 1, 2, 4, 8, 0x11; rows past the string's
                // end stay 0.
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
    // Both tables are built on the first call, whichever ROM is asked for, and live until the
    // program ends, so the reference stays valid.
    static const Table a00(a00Table());
    static const Table a02(a02Table());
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
