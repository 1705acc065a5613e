// SPDX-License-Identifier: MIT
#ifndef CHARACTERMAP_H
#define CHARACTERMAP_H

// Text as the display shows it: one cell per character, each cell a code of
// the controller's usual character ROM (A00 in the HD44780 datasheet).
//
// The text is normalized (NFC) first, so that a letter followed by a
// combining diaeresis is the letter with the diaeresis. Then each character
// takes one cell: printable ASCII (0x20 to 0x7E) as its own code, a
// character that the ROM has a glyph for as that code, every other one as
// 0xFF, the full block. A character beyond the BMP (two UTF-16 units) is
// one character; a combining mark takes no cell of its own.
//
// The ROM has some letters in one case only: ä, ö, ü, ñ and most of its
// Greek letters in lower case, Ω in upper case. The other case of such a
// letter is shown with that glyph, since the typing window upper-cases what
// it shows: a typed ä (Ä once upper-cased) shows as ä.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace charactermap {

constexpr uint8_t FULL_BLOCK = 0xFF;

// The cells that `text` takes, one code each.
QByteArray cells(const QString &text);

// How many cells `text` takes.
int cellCount(const QString &text);

// The longest start of `text` that takes at most `count` cells: it ends
// before a character that would take a cell more, so the combining marks
// after its last character stay with it.
QString leftCells(const QString &text, int count);

// The characters outside printable ASCII that have a glyph of their own in
// the ROM, with its code, in ascending order of character. Besides these:
// the half-width katakana U+FF61 to U+FF9F are 0xA1 to 0xDF, and x or X
// with a combining macron (the mean, x̄) is 0xF8.
struct RomCharacter {
    char32_t character;
    uint8_t code;
};
std::vector<RomCharacter> romCharacters();

}  // namespace charactermap

#endif
