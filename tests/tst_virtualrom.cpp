// SPDX-License-Identifier: MIT
// The virtual display's character ROM: which character each code shows and
// the dots it is drawn with, after the HD44780's A00 table; and the typing
// tool's character mapping held against it.
#include "characterrom.h"
#include "charactermap.h"

#include <QtTest>

Q_DECLARE_METATYPE(CharacterRom::Glyph)

namespace {

// "..#.. .#.#. ..." : the dot rows of a glyph, '#' lit, top first.
CharacterRom::Glyph picture(const char *rows)
{
    CharacterRom::Glyph g{};
    QList<QByteArray> lines = QByteArray(rows).split(' ');
    for (int r = 0; r < lines.size(); ++r)
        for (char dot : lines[r])
            g[r] = uint8_t(g[r] << 1 | (dot == '#'));
    return g;
}

bool undefinedInA00(int code)
{
    return (code >= 0x10 && code < 0x20) || (code >= 0x80 && code <= 0xA0) || code == 0xFE;
}

QString text(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// The typing tool's code for one character.
int codeOf(const QString &character)
{
    const QByteArray cells = charactermap::cells(character);
    return cells.size() == 1 ? uint8_t(cells[0]) : -1;
}

// Whether the ROM's glyph `shown` is the character `typed` as the typing
// tool means it: the same character, or its other case (the ROM has some
// letters in one case only), or the same once compatibility-normalized (the
// micro sign is mu), or one of the two look-alikes: the degree sign as the
// semi-voiced mark and the middle dot as the katakana middle dot.
bool showsAsTyped(const QString &shown, const QString &typed)
{
    auto folded = [](const QString &s) { return s.normalized(QString::NormalizationForm_KC).toCaseFolded(); };
    if (shown == typed || folded(shown) == folded(typed))
        return true;
    return (typed == QStringLiteral("\u00B0") && shown == QStringLiteral("\uFF9F"))
           || (typed == QStringLiteral("\u00B7") && shown == QStringLiteral("\uFF65"));
}

}  // namespace

class tst_VirtualRom : public QObject
{
    Q_OBJECT

private slots:
    void codeShowsCharacter_data();
    void codeShowsCharacter();
    void asciiRangeIsAsciiButThreeCodes();
    void katakanaAreTheHalfWidthBlock();
    void undefinedCodesAreFullBlocks();
    void europeanRomShowsCharacter_data();
    void europeanRomShowsCharacter();
    void europeanRomDefinesEveryCode();
    void europeanGlyphs_data();
    void europeanGlyphs();
    void glyphs_data();
    void glyphs();
    void romCharactersLeaveCursorLineDark();
    void typingToolsCodesShowTheirCharacters();
    void everyRomCharacterIsReachedByTheTypingTool();
};

void tst_VirtualRom::codeShowsCharacter_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("space") << 0x20 << " ";
    QTest::newRow("digit zero") << 0x30 << "0";
    QTest::newRow("capital A") << 0x41 << "A";
    QTest::newRow("backslash position shows yen") << 0x5C << "\u00A5";
    QTest::newRow("small z") << 0x7A << "z";
    QTest::newRow("tilde position shows right arrow") << 0x7E << "\u2192";
    QTest::newRow("DEL position shows left arrow") << 0x7F << "\u2190";
    QTest::newRow("first katakana code: full stop") << 0xA1 << "\uFF61";
    QTest::newRow("katakana A") << 0xB1 << "\uFF71";
    QTest::newRow("katakana N") << 0xDD << "\uFF9D";
    QTest::newRow("last katakana code: semi-voiced mark") << 0xDF << "\uFF9F";
    QTest::newRow("alpha") << 0xE0 << "\u03B1";
    QTest::newRow("o umlaut") << 0xEF << "\u00F6";
    QTest::newRow("pi") << 0xF7 << "\u03C0";
    QTest::newRow("yen sign of the kanji row") << 0xFC << "\u5186";
    QTest::newRow("division sign") << 0xFD << "\u00F7";
    QTest::newRow("all dots") << 0xFF << "\u2588";
    QTest::newRow("undefined low code") << 0x10 << "\u2588";
    QTest::newRow("undefined high code") << 0x80 << "\u2588";
    QTest::newRow("undefined code before the katakana") << 0xA0 << "\u2588";
    QTest::newRow("undefined code before all dots") << 0xFE << "\u2588";
    QTest::newRow("CGRAM character 0 has no ROM character") << 0x00 << "";
    QTest::newRow("CGRAM mirror 15 has no ROM character") << 0x0F << "";
}

void tst_VirtualRom::codeShowsCharacter()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(CharacterRom::text(uint8_t(code)), text);
    QCOMPARE(CharacterRom::isDefined(uint8_t(code)), !text.isEmpty() && !undefinedInA00(code));
}

void tst_VirtualRom::asciiRangeIsAsciiButThreeCodes()
{
    for (int code = 0x20; code < 0x7E; ++code) {
        if (code != 0x5C)
            QCOMPARE(CharacterRom::text(uint8_t(code)), QString(QChar(code)));
    }
}

void tst_VirtualRom::katakanaAreTheHalfWidthBlock()
{
    // JIS X 0201 0xA1 to 0xDF are U+FF61 to U+FF9F in order.
    for (int code = 0xA1; code <= 0xDF; ++code)
        QCOMPARE(CharacterRom::text(uint8_t(code)), QString(QChar(0xFF61 + code - 0xA1)));
}

void tst_VirtualRom::undefinedCodesAreFullBlocks()
{
    const CharacterRom::Glyph block{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
    for (int code = 0x10; code < 0x100; ++code) {
        QCOMPARE(CharacterRom::isDefined(uint8_t(code)), !undefinedInA00(code));
        if (undefinedInA00(code))
            QCOMPARE(CharacterRom::glyph(uint8_t(code)), block);
    }
}

// The A02 table, the European standard font.
void tst_VirtualRom::europeanRomShowsCharacter_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("right-pointing triangle") << 0x10 << "\u25B6";
    QTest::newRow("left double quotation mark") << 0x12 << "\u201C";
    QTest::newRow("return arrow") << 0x17 << "\u21B2";
    QTest::newRow("less than or equal") << 0x1C << "\u2264";
    QTest::newRow("down-pointing triangle") << 0x1F << "\u25BC";
    QTest::newRow("capital A") << 0x41 << "A";
    QTest::newRow("backslash, not yen") << 0x5C << "\\";
    QTest::newRow("tilde, not right arrow") << 0x7E << "~";
    QTest::newRow("house") << 0x7F << "\u2302";
    QTest::newRow("Cyrillic capital BE") << 0x80 << "\u0411";
    QTest::newRow("Cyrillic capital E") << 0x8F << "\u042D";
    QTest::newRow("alpha") << 0x90 << "\u03B1";
    QTest::newRow("bell") << 0x98 << QString::fromUtf8(u8"\U0001F514");
    QTest::newRow("inverted exclamation mark") << 0xA1 << "\u00A1";
    QTest::newRow("yen sign") << 0xA5 << "\u00A5";
    QTest::newRow("Cyrillic capital YA") << 0xAD << "\u042F";
    QTest::newRow("degree sign") << 0xB0 << "\u00B0";
    QTest::newRow("A with diaeresis") << 0xC4 << "\u00C4";
    QTest::newRow("multiplication sign") << 0xD7 << "\u00D7";
    QTest::newRow("sharp s") << 0xDF << "\u00DF";
    QTest::newRow("e with acute") << 0xE9 << "\u00E9";
    QTest::newRow("y with diaeresis") << 0xFF << "\u00FF";
}

void tst_VirtualRom::europeanRomShowsCharacter()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(CharacterRom::text(uint8_t(code), sim::RomCode::A02), text);
    QVERIFY(CharacterRom::isDefined(uint8_t(code), sim::RomCode::A02));
}

// A02 leaves no code undefined: each has a character and dots of its own,
// ASCII as ASCII; the CGRAM codes stay the CGRAM's.
void tst_VirtualRom::europeanRomDefinesEveryCode()
{
    const CharacterRom::Glyph block{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
    for (int code = 0; code < 0x100; ++code) {
        const QString text = CharacterRom::text(uint8_t(code), sim::RomCode::A02);
        const CharacterRom::Glyph g = CharacterRom::glyph(uint8_t(code), sim::RomCode::A02);
        QVERIFY2(CharacterRom::isDefined(uint8_t(code), sim::RomCode::A02) == (code >= 0x10), qPrintable(QString::number(code, 16)));
        if (code < 0x10) {
            QCOMPARE(text, QString());
            continue;
        }
        QVERIFY2(!text.isEmpty() && text != "\u2588" && g != block, qPrintable(QString::number(code, 16)));
        const bool lit = std::any_of(g.begin(), g.end(), [](uint8_t row) { return row != 0; });
        QVERIFY2(lit == (code != 0x20), qPrintable(QString::number(code, 16)));
        if (code >= 0x20 && code < 0x7F)
            QCOMPARE(text, QString(QChar(code)));
    }
}

void tst_VirtualRom::europeanGlyphs_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<CharacterRom::Glyph>("dots");
    QTest::newRow("capital A") << 0x41 << picture("..... ..#.. .#.#. #...# #...# ##### #...# #...#");
    QTest::newRow("A with diaeresis") << 0xC4 << picture(".#.#. ..... ..#.. .#.#. #...# ##### #...# #...#");
    QTest::newRow("right-pointing triangle") << 0x10 << picture("..... .#... .##.. .###. .#### .###. .##.. .#...");
    QTest::newRow("house") << 0x7F << picture("..... ..#.. .#.#. #...# #...# #...# ##### .....");
}

void tst_VirtualRom::europeanGlyphs()
{
    QFETCH(int, code);
    QFETCH(CharacterRom::Glyph, dots);
    QCOMPARE(CharacterRom::glyph(uint8_t(code), sim::RomCode::A02), dots);
}

void tst_VirtualRom::glyphs_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<CharacterRom::Glyph>("dots");
    QTest::newRow("space") << 0x20 << picture("..... ..... ..... ..... ..... ..... ..... .....");
    QTest::newRow("capital A") << 0x41 << picture(".###. #...# #...# #...# ##### #...# #...# .....");
    QTest::newRow("yen") << 0x5C << picture("#...# .#.#. ##### ..#.. ##### ..#.. ..#.. .....");
    QTest::newRow("small g fits above the cursor line")
        << 0x67 << picture("..... ..... .#### #...# .#### ....# .###. .....");
    QTest::newRow("right arrow") << 0x7E << picture("..... ..#.. ...#. ##### ...#. ..#.. ..... .....");
    QTest::newRow("left arrow") << 0x7F << picture("..... ..#.. .#... ##### .#... ..#.. ..... .....");
    QTest::newRow("katakana A") << 0xB1 << picture("##### ....# ..#.# ..##. ..#.. ..#.. .#... .....");
    QTest::newRow("undefined code") << 0x85 << picture("##### ##### ##### ##### ##### ##### ##### #####");
}

void tst_VirtualRom::glyphs()
{
    QFETCH(int, code);
    QFETCH(CharacterRom::Glyph, dots);
    QCOMPARE(CharacterRom::glyph(uint8_t(code)), dots);
}

void tst_VirtualRom::romCharactersLeaveCursorLineDark()
{
    // Row 8 of a 5x8 cell belongs to the underline cursor; every defined
    // character but the space lights some dot above it.
    for (int code = 0x20; code < 0x100; ++code) {
        if (!CharacterRom::isDefined(uint8_t(code)))
            continue;
        CharacterRom::Glyph g = CharacterRom::glyph(uint8_t(code));
        QVERIFY2(g[7] == 0, qPrintable(QString::number(code, 16)));
        bool lit = std::any_of(g.begin(), g.end(), [](uint8_t row) { return row != 0; });
        QVERIFY2(lit == (code != 0x20), qPrintable(QString::number(code, 16)));
    }
}

// What the typing tool sends for a character is a glyph of that character.
void tst_VirtualRom::typingToolsCodesShowTheirCharacters()
{
    for (const charactermap::RomCharacter &c : charactermap::romCharacters()) {
        const QString what = QStringLiteral("U+%1 as 0x%2").arg(uint(c.character), 4, 16, QChar('0')).arg(c.code, 2, 16);
        QVERIFY2(CharacterRom::isDefined(c.code), qPrintable(what));
        QVERIFY2(showsAsTyped(CharacterRom::text(c.code), text(c.character)), qPrintable(what));
        QCOMPARE(codeOf(text(c.character)), int(c.code));
    }
    for (char32_t c = 0x20; c < 0x7F; ++c)
        QCOMPARE(codeOf(text(c)), int(c));
    for (char32_t c = 0xFF61; c <= 0xFF9F; ++c)
        QCOMPARE(CharacterRom::text(uint8_t(codeOf(text(c)))), text(c));
    QCOMPARE(CharacterRom::text(uint8_t(codeOf(QStringLiteral("x\u0304")))), QStringLiteral("x\u0304"));
}

// Every ROM character that is one character of its own, outside ASCII's
// letters, is sent for that character: the table misses none. The
// descender forms of g, j, p, q and y (the typed letters keep their ASCII
// codes) and ⁻¹, two characters, are the exceptions.
void tst_VirtualRom::everyRomCharacterIsReachedByTheTypingTool()
{
    const QList<int> asciiForms{0xE7, 0xEA, 0xF0, 0xF1, 0xF9};
    for (int code = 0x20; code < 0x100; ++code) {
        if (!CharacterRom::isDefined(uint8_t(code)) || asciiForms.contains(code) || code == 0xE9)
            continue;
        const QString shown = CharacterRom::text(uint8_t(code));
        QVERIFY2(codeOf(shown) == code, qPrintable(QStringLiteral("0x%1 %2").arg(code, 2, 16).arg(shown)));
    }
}

QTEST_GUILESS_MAIN(tst_VirtualRom)
#include "tst_virtualrom.moc"
