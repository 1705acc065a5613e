// SPDX-License-Identifier: MIT
// The virtual display's character ROMs: which character each code shows and
// the dots it is drawn with, after the HD44780's A00 and A02 tables; and the
// typing tool's character mapping held against them.
#include "characterrom.h"
#include "charactermap.h"

#include "romdots.h"

#include "lcd/hex.h"
#include "lcd/romtables.h"

#include <QtTest>

Q_DECLARE_METATYPE(CharacterRom::Glyph)
Q_DECLARE_METATYPE(sim::RomCode)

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
int codeOf(const QString &character, sim::RomCode rom)
{
    const QByteArray cells = charactermap::cells(character, rom);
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
    void dotsForEveryCharacterOfTheTable_data();
    void dotsForEveryCharacterOfTheTable();
    void typingToolsCodesShowTheirCharacters_data();
    void typingToolsCodesShowTheirCharacters();
    void everyRomCharacterIsReachedByTheTypingTool_data();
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

void tst_VirtualRom::dotsForEveryCharacterOfTheTable_data()
{
    QTest::addColumn<sim::RomCode>("rom");
    QTest::newRow("A00") << sim::RomCode::A00;
    QTest::newRow("A02") << sim::RomCode::A02;
}

// The virtual display adds dots to the ROM's own table, code for code: none
// missing, none for a code the table leaves undefined.
void tst_VirtualRom::dotsForEveryCharacterOfTheTable()
{
    QFETCH(sim::RomCode, rom);
    const hd44780::RomTable table = hd44780::romTable(rom);
    const RomDotsTable dots = rom == sim::RomCode::A02 ? a02Dots() : a00Dots();
    QList<int> characters, drawn;
    for (size_t i = 0; i < table.count; ++i)
        characters << table.characters[i].code;
    for (size_t i = 0; i < dots.count; ++i)
        drawn << dots.characters[i].code;
    QCOMPARE(drawn, characters);
}

void tst_VirtualRom::typingToolsCodesShowTheirCharacters_data()
{
    QTest::addColumn<sim::RomCode>("rom");
    QTest::newRow("A00") << sim::RomCode::A00;
    QTest::newRow("A02") << sim::RomCode::A02;
}

// What the typing tool sends for a character the ROM lacks is a glyph of
// that character; printable ASCII keeps its code.
void tst_VirtualRom::typingToolsCodesShowTheirCharacters()
{
    QFETCH(sim::RomCode, rom);
    for (const charactermap::LookAlike &l : charactermap::lookAlikes(rom)) {
        const QString typed = QString::fromUtf8(l.typed);
        const QString shown = QString::fromUtf8(l.shown);
        const int code = codeOf(typed, rom);
        const QString what = typed + " as " + shown;
        QVERIFY2(code >= 0 && CharacterRom::isDefined(uint8_t(code), rom), qPrintable(what));
        QVERIFY2(CharacterRom::text(uint8_t(code), rom) == shown, qPrintable(what));
        QVERIFY2(showsAsTyped(shown, typed), qPrintable(what));
    }
    for (char32_t c = 0x20; c < 0x7F; ++c)
        QCOMPARE(codeOf(text(c), rom), int(c));
}

void tst_VirtualRom::everyRomCharacterIsReachedByTheTypingTool_data()
{
    QTest::addColumn<sim::RomCode>("rom");
    QTest::addColumn<QList<int>>("asciiForms");
    // A00's descender forms of g, j, p, q and y: the typed letters keep
    // their ASCII codes.
    QTest::newRow("A00") << sim::RomCode::A00 << QList<int>{0xE7, 0xEA, 0xF0, 0xF1, 0xF9};
    QTest::newRow("A02") << sim::RomCode::A02 << QList<int>();
}

// Every ROM character that is one character of its own (with its marks) is
// sent for that character: the typing tool misses none. A00's ⁻¹, two
// characters, is the exception.
void tst_VirtualRom::everyRomCharacterIsReachedByTheTypingTool()
{
    QFETCH(sim::RomCode, rom);
    QFETCH(QList<int>, asciiForms);
    for (int code = 0x10; code < 0x100; ++code) {
        if (!CharacterRom::isDefined(uint8_t(code), rom) || asciiForms.contains(code))
            continue;
        const QString shown = CharacterRom::text(uint8_t(code), rom);
        if (rom == sim::RomCode::A00 && code == 0xE9)
            continue;
        QVERIFY2(codeOf(shown, rom) == code,
                 qPrintable(QStringLiteral("0x%1 %2").arg(QString::fromStdString(lcd::hex(code)), shown)));
    }
}

QTEST_GUILESS_MAIN(tst_VirtualRom)
#include "tst_virtualrom.moc"
