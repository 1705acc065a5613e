// SPDX-License-Identifier: MIT
#ifndef CHARACTERMAP_H
#define CHARACTERMAP_H

// Text as the display shows it: one cell per character, each cell a code of
// the controller's character ROM, A00 (the usual one) or A02 (the European
// one); the codes come from the ROM's own table (lcd/romtables.h).
//
// The text is normalized (NFC) first, so that a letter followed by a
// combining diaeresis is the letter with the diaeresis. Then each character
// takes one cell: printable ASCII (0x20 to 0x7E) as its own code, a
// character that the ROM shows as that code (the lowest, where it shows at
// two), a character that the ROM lacks but has a look-alike for (below) as
// the look-alike's code, and every other one as A00's full block, 0xFF, or
// A02's black circle, 0x16 (A02 has no full block: its 0xFF is ÿ). A
// character beyond the BMP (two UTF-16 units) is one character; a combining
// mark takes no cell of its own, unless the ROM shows the character with
// that mark (A00's x̄).
//
// The ROMs have some letters in one case only: A00 has ä, ö, ü, ñ and most
// of its Greek letters in lower case, Ω in upper case; A02 has most of its
// Greek letters in lower case. The other case of such a letter is shown with
// that glyph, since the typing window upper-cases what it shows: a typed ä
// (Ä once upper-cased) shows as ä on A00.
#include "lcd/hd44780.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace charactermap {

// The cells that `text` takes in the ROM, one code each.
QByteArray cells(const QString &text, hd44780::RomCode rom = hd44780::RomCode::A00);

// How many cells `text` takes, in either ROM.
int cellCount(const QString &text);

// The longest start of `text` that takes at most `count` cells: it ends
// before a character that would take a cell more, so the combining marks
// after its last character stay with it.
QString leftCells(const QString &text, int count);

// A character that the ROM lacks and the ROM's character that it is shown
// with, both UTF-8: ° as A00's ﾟ, Ä as A00's ä, µ upper-cased as A02's µ.
struct LookAlike {
    const char *typed;
    const char *shown;
};
std::vector<LookAlike> lookAlikes(hd44780::RomCode rom);

}  // namespace charactermap

#endif
