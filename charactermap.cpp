// SPDX-License-Identifier: MIT
#include "charactermap.h"

#include <QChar>

#include <algorithm>
#include <iterator>

namespace charactermap {

namespace {

// Codes after the A00 table of the HD44780 datasheet, in ascending order of
// character. A capital that the ROM lacks is shown with its lower-case glyph
// (Ä as ä, Π as π), ω with the ROM's Ω; ° and · with the look-alike
// half-width katakana marks 0xDF and 0xA5.
const RomCharacter ROM[] = {
    {U'\u00A2', 0xEC},    // ¢
    {U'\u00A3', 0xED},    // £
    {U'\u00A5', 0x5C},    // ¥, where ASCII has the backslash
    {U'\u00B0', 0xDF},    // °
    {U'\u00B5', 0xE4},    // µ, micro sign
    {U'\u00B7', 0xA5},    // ·
    {U'\u00C4', 0xE1},    // Ä
    {U'\u00D1', 0xEE},    // Ñ
    {U'\u00D6', 0xEF},    // Ö
    {U'\u00DC', 0xF5},    // Ü
    {U'\u00E4', 0xE1},    // ä
    {U'\u00F1', 0xEE},    // ñ
    {U'\u00F6', 0xEF},    // ö
    {U'\u00F7', 0xFD},    // ÷
    {U'\u00FC', 0xF5},    // ü
    {U'\u02E3', 0xEB},    // ˣ
    {U'\u0391', 0xE0},    // Α
    {U'\u0392', 0xE2},    // Β
    {U'\u0395', 0xE3},    // Ε
    {U'\u0398', 0xF2},    // Θ
    {U'\u039C', 0xE4},    // Μ, the capital of µ and μ
    {U'\u03A0', 0xF7},    // Π
    {U'\u03A1', 0xE6},    // Ρ
    {U'\u03A3', 0xF6},    // Σ
    {U'\u03A9', 0xF4},    // Ω (the ohm sign is Ω once normalized)
    {U'\u03B1', 0xE0},    // α
    {U'\u03B2', 0xE2},    // β
    {U'\u03B5', 0xE3},    // ε
    {U'\u03B8', 0xF2},    // θ
    {U'\u03BC', 0xE4},    // μ
    {U'\u03C0', 0xF7},    // π
    {U'\u03C1', 0xE6},    // ρ
    {U'\u03C2', 0xE5},    // ς
    {U'\u03C3', 0xE5},    // σ
    {U'\u03C9', 0xF4},    // ω
    {U'\u2190', 0x7F},    // ←
    {U'\u2192', 0x7E},    // →, where ASCII has the tilde
    {U'\u221A', 0xE8},    // √
    {U'\u221E', 0xF3},    // ∞
    {U'\u2588', 0xFF},    // █
    {U'\u4E07', 0xFB},    // 万
    {U'\u5186', 0xFC},    // 円
    {U'\u5343', 0xFA},    // 千
};

constexpr char32_t KATAKANA_FIRST = 0xFF61;     // ｡, 0xA1
constexpr char32_t KATAKANA_LAST = 0xFF9F;      // ﾟ, 0xDF
constexpr uint8_t KATAKANA_CODE = 0xA1;
constexpr char32_t COMBINING_MACRON = 0x0304;
constexpr uint8_t MEAN = 0xF8;                  // x̄

uint8_t code(char32_t c)
{
    if (c >= 0x20 && c <= 0x7E)
        return uint8_t(c);
    if (c >= KATAKANA_FIRST && c <= KATAKANA_LAST)
        return uint8_t(KATAKANA_CODE + (c - KATAKANA_FIRST));
    const auto found = std::lower_bound(std::begin(ROM), std::end(ROM), c,
                                        [](const RomCharacter &r, char32_t x) { return r.character < x; });
    return found != std::end(ROM) && found->character == c ? found->code : FULL_BLOCK;
}

bool isMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The character at `i` and the UTF-16 units it takes; a lone surrogate is a
// character of its own.
char32_t characterAt(const QString &text, int i, int *units)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *units = 1;
    return c.unicode();
}

QString normalized(const QString &text)
{
    return isAscii(text) ? text : text.normalized(QString::NormalizationForm_C);
}

}  // namespace

QByteArray cells(const QString &text)
{
    const QString nfc = normalized(text);
    QByteArray out;
    out.reserve(nfc.size());
    int units = 0;
    for (int i = 0; i < nfc.size(); i += units) {
        const char32_t c = characterAt(nfc, i, &units);
        if (isMark(c))
            continue;
        const bool mean = (c == 'x' || c == 'X') && i + 1 < nfc.size() && nfc.at(i + 1) == QChar(COMBINING_MACRON);
        out += char(mean ? MEAN : code(c));
    }
    return out;
}

int cellCount(const QString &text)
{
    return isAscii(text) ? text.size() : cells(text).size();
}

QString leftCells(const QString &text, int count)
{
    if (isAscii(text))
        return text.left(count);
    // Counted as cells() counts them once normalized: a character that
    // composes with the one before it (a Hangul vowel or final consonant
    // after the syllable's start) adds no cell. Nothing composes with the
    // character before a combining mark.
    int taken = 0;
    int units = 0;
    QString previous;
    for (int i = 0; i < text.size(); i += units) {
        if (isMark(characterAt(text, i, &units))) {
            previous.clear();
            continue;
        }
        const QString here = text.mid(i, units);
        if (!previous.isEmpty()) {
            const QString joined = (previous + here).normalized(QString::NormalizationForm_C);
            int joinedUnits = 0;
            characterAt(joined, 0, &joinedUnits);
            if (joinedUnits == joined.size()) {
                previous = joined;
                continue;
            }
        }
        if (taken == count)
            return text.left(i);
        ++taken;
        previous = here;
    }
    return text;
}

std::vector<RomCharacter> romCharacters()
{
    return std::vector<RomCharacter>(std::begin(ROM), std::end(ROM));
}

}  // namespace charactermap
