// SPDX-License-Identifier: MIT
#include "charactermap.h"

#include "lcd/romtables.h"

#include <QChar>
#include <QHash>

#include <algorithm>
#include <iterator>

namespace charactermap {

namespace {

using hd44780::RomCode;

// Characters that a ROM lacks, each shown with the ROM's character that
// looks like it. A capital that the ROM lacks shows with its small letter,
// since the typing window upper-cases what it shows.
const LookAlike A00_LOOK_ALIKES[] = {
    {u8"°", u8"ﾟ"},     // the degree sign as the semi-voiced mark
    {u8"·", u8"･"},     // the middle dot as the katakana middle dot
    {u8"µ", u8"μ"},     // the micro sign as mu
    {u8"Ä", u8"ä"},
    {u8"Ñ", u8"ñ"},
    {u8"Ö", u8"ö"},
    {u8"Ü", u8"ü"},
    {u8"Α", u8"α"},
    {u8"Β", u8"β"},
    {u8"Ε", u8"ε"},
    {u8"Θ", u8"θ"},
    {u8"Μ", u8"μ"},     // also the micro sign upper-cased
    {u8"Π", u8"π"},
    {u8"Ρ", u8"ρ"},
    {u8"ς", u8"σ"},     // the final sigma as sigma
    {u8"ω", u8"Ω"},     // the ROM has omega as a capital only
    {u8"X̄", u8"x̄"},     // the mean
};

// What a ROM shows for a character that it lacks: A00's full block; A02
// has none (its 0xFF is ÿ), and its black circle is the most solid glyph
// it has.
const char *missing(RomCode rom)
{
    return rom == RomCode::A02 ? u8"●" : u8"█";
}

const LookAlike A02_LOOK_ALIKES[] = {
    {u8"μ", u8"µ"},     // mu as the micro sign
    {u8"Μ", u8"µ"},     // also the micro sign upper-cased
    {u8"Ÿ", u8"ÿ"},
    {u8"Α", u8"α"},
    {u8"Δ", u8"δ"},
    {u8"Ε", u8"ε"},
    {u8"Π", u8"π"},
    {u8"Τ", u8"τ"},
    {u8"ς", u8"σ"},     // the final sigma as sigma
};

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

// One character and the combining marks after it, from `i` on, in UTF-16
// units; *base gets the units of the character alone.
int clusterAt(const QString &text, int i, int *base)
{
    characterAt(text, i, base);
    int end = i + *base;
    int units = 0;
    while (end < text.size() && isMark(characterAt(text, end, &units)))
        end += units;
    return end - i;
}

// The code for each character, normalized: the ROM's own characters (the
// lowest code where a character shows at two), then printable ASCII as its
// own code, as every HD44780 driver sends it (on A00 0x5C shows as ¥ and
// 0x7E as →), then the look-alikes. A ROM text of more than one character
// (A00's ⁻¹) is no character that can be typed. The empty text stands for
// every character that the ROM lacks.
QHash<QString, uint8_t> buildCodes(RomCode rom)
{
    QHash<QString, uint8_t> codes;
    const hd44780::RomTable table = hd44780::romTable(rom);
    for (const hd44780::RomCharacter *c = table.characters; c != table.characters + table.count; ++c) {
        const QString text = normalized(QString::fromUtf8(c->text));
        int base = 0;
        if (clusterAt(text, 0, &base) == text.size() && !codes.contains(text))
            codes.insert(text, c->code);
    }
    for (char c = 0x20; c < 0x7F; ++c)
        codes.insert(QString(QLatin1Char(c)), uint8_t(c));
    const uint8_t lacking = codes.value(QString::fromUtf8(missing(rom)));
    for (const LookAlike &l : lookAlikes(rom))
        codes.insert(normalized(QString::fromUtf8(l.typed)),
                     codes.value(normalized(QString::fromUtf8(l.shown)), lacking));
    codes.insert(QString(), lacking);
    return codes;
}

const QHash<QString, uint8_t> &codes(RomCode rom)
{
    static const QHash<QString, uint8_t> a00 = buildCodes(RomCode::A00);
    static const QHash<QString, uint8_t> a02 = buildCodes(RomCode::A02);
    return rom == RomCode::A02 ? a02 : a00;
}

}  // namespace

QByteArray cells(const QString &text, RomCode rom)
{
    const QString nfc = normalized(text);
    const QHash<QString, uint8_t> &known = codes(rom);
    QByteArray out;
    out.reserve(nfc.size());
    int units = 0;
    for (int i = 0; i < nfc.size(); i += units) {
        int base = 0;
        units = clusterAt(nfc, i, &base);
        if (isMark(characterAt(nfc, i, &base)))
            continue;
        // The character with its marks where the ROM has that (x̄), else
        // the character alone: a mark takes no cell of its own.
        auto found = known.constFind(nfc.mid(i, units));
        if (found == known.constEnd())
            found = known.constFind(nfc.mid(i, base));
        out += char(found != known.constEnd() ? *found : known.value(QString()));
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

std::vector<LookAlike> lookAlikes(RomCode rom)
{
    if (rom == RomCode::A02)
        return std::vector<LookAlike>(std::begin(A02_LOOK_ALIKES), std::end(A02_LOOK_ALIKES));
    return std::vector<LookAlike>(std::begin(A00_LOOK_ALIKES), std::end(A00_LOOK_ALIKES));
}

}  // namespace charactermap
