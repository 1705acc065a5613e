// SPDX-License-Identifier: MIT
// The display model against the HD44780 datasheet, driven pin by pin:
// power-on and the initialisation, the instruction set on its memories,
// the backlight, the operations it keeps and what its glass shows.
#include "commonpins.h"
#include "mirroring.h"
#include "notation.h"
#include "pindriven.h"
#include "sim/devices.h"

#include "lcd/backpack.h"
#include "lcd/hd44780.h"

#include <QtTest>

using sim::Lcd1602Module;
using namespace commonpins;

class tst_Hd44780Model : public QObject
{
    Q_OBJECT

private slots:
    void powerOnIsEightBitOneLine();
    void initialisationReachesFourBitTwoLines();
    void dataLatchedOnFallingEdgeOnly();
    void instructions_data();
    void instructions();
    void ddramWrapsBetweenLines_data();
    void ddramWrapsBetweenLines();
    void cgramHoldsPatterns();
    void addressWithoutCellLosesWrite();
    void backlightFollowsPinThree();
    void historyKeepsTheLatestOperations();
    void operationsTellWhereTheyLeftTheAddress_data();
    void operationsTellWhereTheyLeftTheAddress();
    void glassShowsItsRows_data();
    void glassShowsItsRows();
};

// Nothing is driven before the checks, so they see the state the constructor leaves, including all
// expander pins reading high.
void tst_Hd44780Model::powerOnIsEightBitOneLine()
{
    PinDrivenModule driven;
    const auto &lcd = driven.module.controller();
    QVERIFY(lcd.eightBit());
    QVERIFY(!lcd.twoLines());
    QVERIFY(!lcd.displayOn());
    QCOMPARE(driven.row(0), visible(""));
    QCOMPARE(driven.module.receiveByte(), uint8_t(0xFF));
}

void tst_Hd44780Model::initialisationReachesFourBitTwoLines()
{
    PinDrivenModule driven;
    driven.init();
    const auto &lcd = driven.module.controller();
    QVERIFY(!lcd.eightBit());
    QVERIFY(lcd.twoLines());
    QVERIFY(!lcd.font5x10());
    QVERIFY(!lcd.awaitingLowNibble());
    // 0x0F is the display on/off instruction with its display, cursor and blink bits all set, so
    // the three getters below must turn true together.
    driven.run("I0F 'HI'");
    QVERIFY(lcd.displayOn());
    QVERIFY(lcd.cursorOn());
    QVERIFY(lcd.blinkOn());
    QCOMPARE(driven.row(0), visible("HI"));
    QCOMPARE(lcd.addressCounter(), 2);

    // The same module brought up again from 4-bit mode, as a second run of
    // a program does: the three 8-bit Function Sets resynchronise it.
    driven.nibble(false, 0x3);
    // The stray nibble 0x3 leaves the controller waiting for a low half. The first Function Set
    // nibble then completes 0x33, itself a Function Set for 8-bit mode, so the ones after it are
    // read as whole instructions again.
    driven.init();
    QVERIFY(!lcd.eightBit());
    QVERIFY(!lcd.awaitingLowNibble());
}

// The data pins change from 4 to 5 while E is high, so the two edges would latch different
// nibbles. With the low nibble 1, the falling edge gives 0x51 'Q'; a latch on the rising edge
// would give 0x41 'A'.
void tst_Hd44780Model::dataLatchedOnFallingEdgeOnly()
{
    PinDrivenModule driven;
    driven.init();
    driven.pins(BL | 0x40 | RS);          // set-up, E low: nothing latched
    driven.pins(BL | 0x40 | RS | EN);     // rising edge: nothing latched
    driven.pins(BL | 0x50 | RS | EN);     // data changes while E is high
    QVERIFY(!driven.module.controller().awaitingLowNibble());
    driven.pins(BL | 0x50 | RS);          // falling edge latches 0x5
    QVERIFY(driven.module.controller().awaitingLowNibble());
    driven.nibble(true, 0x1);
    // No script has turned the display on here, yet the text is expected: row() reports the cells
    // in the window whether or not the display is lit.
    QCOMPARE(driven.row(0), visible("Q"));  // 0x51
}

void tst_Hd44780Model::instructions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<std::string>("row0");
    QTest::addColumn<std::string>("row1");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("displayShift");
    QTest::addColumn<int>("cursorColumn");

    QTest::newRow("character lands at the set address") << "IC5 'A'" << visible("") << visible("     A") << 0x46 << 0 << 6;
    QTest::newRow("row 0 from 0x80") << "I80 'AB'" << visible("AB") << visible("") << 0x02 << 0 << 2;
    QTest::newRow("display shift left") << "I80 'ABC' I18" << visible("BC") << visible("") << 0x03 << 1 << 2;
    QTest::newRow("display shifts add up") << "I80 'ABC' I18 I18" << visible("C") << visible("") << 0x03 << 2 << 1;
    // One step right is stored as 39, that is -1 modulo 40. Column 0 then shows cell 0x27 with its
    // 'Z', 'AB' moves to columns 1 and 2, and the counter 0x02 appears at column 3.
    QTest::newRow("display shift right") << "IA7 'Z' I80 'AB' I1C" << visible("ZAB") << visible("") << 0x02 << 39 << 3;
    QTest::newRow("cursor shift right and left") << "I80 'AB' I14 I14 I10" << visible("AB") << visible("") << 0x03 << 0 << 3;
    // With 0x07 each character also shifts the display left. After three, the window starts at
    // cell 3, so 'ABC' has left it and the cursor stays at column 0.
    QTest::newRow("entry mode shifts the display") << "I07 I80 'ABC'" << visible("") << visible("") << 0x03 << 3 << 0;
    QTest::newRow("entry mode decrement") << "I04 I82 'ABC'" << visible("CBA") << visible("") << 0x67 << 0 << -1;
    QTest::newRow("clear blanks all and undoes shift") << "I80 'AB' I18 I04 I01" << visible("") << visible("") << 0x00 << 0 << 0;
    // Entry mode is set to decrement first. If the clear left it so, 'B' would land at 0x67
    // instead of next to 'A'.
    QTest::newRow("clear sets increment") << "I04 I01 'AB'" << visible("AB") << visible("") << 0x02 << 0 << 2;
    QTest::newRow("home keeps text, undoes shift") << "I80 'AB' I18 IC0 'C' I02" << visible("AB") << visible("C") << 0x00 << 0 << 0;
}

void tst_Hd44780Model::instructions()
{
    QFETCH(QString, script);
    QFETCH(std::string, row0);
    QFETCH(std::string, row1);
    QFETCH(int, address);
    QFETCH(int, displayShift);
    QFETCH(int, cursorColumn);
    PinDrivenModule driven;
    driven.init();
    // Turns the display and cursor on without blinking; it moves neither the address counter nor
    // the shift, so the expected values depend on the script alone.
    driven.run("I0E");
    driven.run(script);
    const auto &lcd = driven.module.controller();
    QCOMPARE(driven.row(0), row0);
    QCOMPARE(driven.row(1), row1);
    QCOMPARE(lcd.addressCounter(), address);
    QCOMPARE(lcd.displayShift(), displayShift);
    QCOMPARE(lcd.cursorColumn(), cursorColumn);
}

// In two-line mode the lines occupy 0x00 to 0x27 and 0x40 to 0x67, 40 cells each, and the counter
// jumps over the gap between them. The full 40-cell lines are compared because the cells at the
// ends lie beyond a 16-column window.
void tst_Hd44780Model::ddramWrapsBetweenLines_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("line0");
    QTest::addColumn<QByteArray>("line1");

    QByteArray blank(40, ' ');
    QTest::newRow("0x27 advances to 0x40")
        << "IA7 'AB'" << 0x41 << blank.left(39) + "A" << "B" + blank.left(39);
    QTest::newRow("0x67 advances to 0x00")
        << "IE7 'AB'" << 0x01 << "B" + blank.left(39) << blank.left(39) + "A";
    // In decrement mode 'A' goes to 0x40, the counter steps back to 0x27 for 'B', and it ends at
    // 0x26.
    QTest::newRow("0x40 goes back to 0x27")
        << "I04 IC0 'AB'" << 0x26 << blank.left(39) + "B" << "A" + blank.left(39);
}

void tst_Hd44780Model::ddramWrapsBetweenLines()
{
    QFETCH(QString, script);
    QFETCH(int, address);
    QFETCH(QByteArray, line0);
    QFETCH(QByteArray, line1);
    PinDrivenModule driven;
    driven.init();
    driven.run(script);
    const auto &lcd = driven.module.controller();
    QCOMPARE(lcd.addressCounter(), address);
    QCOMPARE(QByteArray::fromStdString(lcd.ddramRow(0)), line0);
    QCOMPARE(QByteArray::fromStdString(lcd.ddramRow(1)), line1);
}

void tst_Hd44780Model::cgramHoldsPatterns()
{
    PinDrivenModule driven;
    driven.init();
    // Set CGRAM address is 0x40 plus the address, and a character has eight lines, so 0x48 selects
    // address 8. Data bytes now go to CGRAM until an instruction selects DDRAM again.
    driven.run("I48");                        // CGRAM address 8: character 1, line 0
    for (uint8_t line : {0x0E, 0x11, 0x1F})
        driven.byte(true, line);
    const auto &lcd = driven.module.controller();
    QVERIFY(lcd.addressingCgram());
    QCOMPARE(lcd.addressCounter(), 11);
    QCOMPARE(lcd.cgram(8), uint8_t(0x0E));
    QCOMPARE(lcd.cgram(10), uint8_t(0x1F));
    // While the counter points into CGRAM it names no cell on the glass, so there is no cursor
    // column to report.
    QCOMPARE(lcd.cursorColumn(), -1);
    QCOMPARE(driven.row(0), visible(""));       // DDRAM untouched
    // Set DDRAM address switches data writes back to the display memory; without it the byte 0x01
    // would become a fourth pattern line at CGRAM address 11.
    driven.run("I80");
    driven.byte(true, 0x01);
    QCOMPARE(driven.row(0), visible(QByteArray("\x01", 1)));
}

void tst_Hd44780Model::addressWithoutCellLosesWrite()
{
    PinDrivenModule driven;
    driven.init();
    // The lost character still advances the counter to 0x33 as a stored one would, and both lines
    // must stay blank.
    driven.run("IB2 'X'");                    // 0x32: no cell in two-line mode
    const auto &lcd = driven.module.controller();
    QCOMPARE(lcd.lostWrites(), 1);
    QCOMPARE(lcd.addressCounter(), 0x33);
    QCOMPARE(QByteArray::fromStdString(lcd.ddramRow(0)), QByteArray(40, ' '));
    QCOMPARE(QByteArray::fromStdString(lcd.ddramRow(1)), QByteArray(40, ' '));
}

void tst_Hd44780Model::backlightFollowsPinThree()
{
    PinDrivenModule driven;
    QVERIFY(driven.module.backlight());      // all pins high after power-on
    driven.pins(0x00);
    QVERIFY(!driven.module.backlight());
    driven.pins(BL);
    QVERIFY(driven.module.backlight());
    QCOMPARE(driven.module.receiveByte(), uint8_t(BL));
}

void tst_Hd44780Model::historyKeepsTheLatestOperations()
{
    PinDrivenModule driven;
    // Set before init() so that the five initialisation operations count against the limit as
    // well.
    driven.module.limitHistory(4);
    driven.init();                           // five operations
    driven.run("I0C 'ABCDEFGH'");            // and nine more
    const auto &lcd = driven.module.controller();
    QCOMPARE(lcd.operationCount(), std::uint64_t(14));
    // The limit is a lower bound on what is kept: between 4 and 7 operations may remain, so the
    // checks use the actual size rather than a fixed one.
    QVERIFY(lcd.operations().size() >= 4 && lcd.operations().size() < 8);
    QCOMPARE(lcd.operations().back().value, uint8_t('H'));
    QCOMPARE(lcd.droppedOperations(), 14 - lcd.operations().size());
    QCOMPARE(driven.row(0), visible("ABCDEFGH"));    // the memory is not the history

    std::vector<sim::Hd44780::Operation> fresh;
    // Operations are numbered from 0 over the module's whole life: five from init(), I0C as 5,
    // then 'A' as 6 to 'H' as 13. Starting at 12 yields 'G' and 'H'. The return value counts
    // requested operations that were already dropped, here none.
    QCOMPARE(lcd.operationsSince(12, fresh), std::uint64_t(0));
    QCOMPARE(fresh.size(), size_t(2));
    QCOMPARE(fresh[0].value, uint8_t('G'));
    fresh.clear();
    QCOMPARE(lcd.operationsSince(0, fresh), lcd.droppedOperations());
    QCOMPARE(fresh.size(), lcd.operations().size());
    fresh.clear();
    // Starting at the total count is valid and means nothing new: an empty result with no loss
    // reported.
    QCOMPARE(lcd.operationsSince(14, fresh), std::uint64_t(0));
    QVERIFY(fresh.empty());
}

void tst_Hd44780Model::operationsTellWhereTheyLeftTheAddress_data()
{
    // The last operation of the script: where its character went (C: CGRAM,
    // D: DDRAM, "" for an instruction) and the address counter after it.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("dataAt");
    QTest::addColumn<QString>("counterAfter");
    QTest::newRow("character into DDRAM") << "IC5 'A'" << "D45" << "D46";
    QTest::newRow("character at the end of line 0") << "IA7 'A'" << "D27" << "D40";
    QTest::newRow("character with a decrementing entry mode") << "I04 I83 'Z'" << "D03" << "D02";
    // The operation records the address the character was aimed at, 0x32, even though no cell took
    // it.
    QTest::newRow("character lost at an address without a cell") << "IB2 'X'" << "D32" << "D33";
    QTest::newRow("pattern into CGRAM") << "I48 'U'" << "C08" << "C09";
    QTest::newRow("Set CGRAM address") << "I80 'A' I4F" << "" << "C0F";
    QTest::newRow("cursor shift") << "I80 'AB' I10" << "" << "D01";
    // Return Home also leaves CGRAM: the counter goes from C09 to D00, not to C00.
    QTest::newRow("return home from CGRAM") << "I48 'U' I02" << "" << "D00";
    QTest::newRow("clear display") << "IC5 'A' I01" << "" << "D00";
}

// Each operation carries where its character went and where it left the
// address counter, as the controller stood then: the log reads them there.
void tst_Hd44780Model::operationsTellWhereTheyLeftTheAddress()
{
    QFETCH(QString, script);
    QFETCH(QString, dataAt);
    QFETCH(QString, counterAfter);
    PinDrivenModule driven;
    driven.init();
    driven.run(script);
    auto place = [](const sim::Hd44780::RamAddress &a) { return (a.cgram ? "C" : "D") + hex(a.address); };
    const sim::Hd44780::Operation &op = driven.module.controller().operations().back();
    // An instruction writes no data, so its dataAt is left out and compared as an empty string.
    QCOMPARE(op.rs ? place(op.dataAt) : QString(), dataAt);
    QCOMPARE(place(op.counterAfter), counterAfter);
    // For the last operation, the recorded counter must agree with the controller's live one, as
    // nothing has moved it since.
    QCOMPARE(place(op.counterAfter),
             place({driven.module.controller().addressingCgram(), driven.module.controller().addressCounter()}));
}

void tst_Hd44780Model::glassShowsItsRows_data()
{
    QTest::addColumn<QString>("glass");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("cursorRow");
    QTest::addColumn<int>("cursorColumn");
    auto row = [](const char *text, int columns) { return QString(text).leftJustified(columns); };
    QTest::newRow("16x1") << "16x1" << "I80 'R0' I8F '>' IC0 'R1'" << QStringList{row("R0             >", 16)} << -1 << -1;
    // 'R2' goes to 0x10, just right of the 16 visible cells, so it must not appear, and the cursor
    // at 0x12 has no place on the glass.
    QTest::newRow("16x2") << "16x2" << "I80 'R0' I8F '>' IC0 'R1' I90 'R2'"
                          << QStringList{row("R0             >", 16), row("R1", 16)} << -1 << -1;
    QTest::newRow("16x4: rows 2 and 3 from 0x10 and 0x50") << "16x4" << "I80 'R0' IC0 'R1' I90 'R2' ID0 'R3'"
                          << QStringList{row("R0", 16), row("R1", 16), row("R2", 16), row("R3", 16)} << 3 << 2;
    QTest::newRow("20x2") << "20x2" << "I80 'R0' I93 '>' IC0 'R1' I94 'R2'"
                          << QStringList{row("R0                 >", 20), row("R1", 20)} << -1 << -1;
    // Row 3 starts at 0x54, so 0x67 is its column 19. Writing '>' there wraps the counter to 0x00,
    // which puts the cursor at row 0, column 0.
    QTest::newRow("20x4: rows 2 and 3 from 0x14 and 0x54") << "20x4" << "I80 'R0' IC0 'R1' I94 'R2' ID4 'R3' IE7 '>'"
                          << QStringList{row("R0", 20), row("R1", 20), row("R2", 20), row("R3                 >", 20)}
                          << 0 << 0;
    QTest::newRow("40x2") << "40x2" << "I80 'R0' IA7 '>' IC0 'R1'"
                          << QStringList{row("R0                                     >", 40), row("R1", 40)} << 1 << 2;
    // Rows 0 and 2 are windows on the same 40-cell line. After one step row 0 covers 0x01 to 0x14
    // and gains the 'R' of 'R2', while row 2 covers 0x15 to 0x27 and then 0x00, gaining the 'R' of
    // 'R0'. The counter 0x56 appears at column 1 of row 3.
    QTest::newRow("20x4 shifted left: rows 2 and 3 shift with their lines") << "20x4" << "I80 'R0' I94 'R2' ID4 'R3' I18"
                          << QStringList{row("0                  R", 20), row("                   R", 20),
                                         row("2                  R", 20), row("3", 20)}
                          << 3 << 1;
    // 0x20 is a Function Set that keeps 4-bit mode but selects one line, so rows 1 and 3, which
    // belong to the second line, stay blank.
    QTest::newRow("20x4 in one-line mode: the first line only") << "20x4" << "I20 I80 'R0' I94 'R2'"
                          << QStringList{row("R0", 20), row("", 20), row("R2", 20), row("", 20)} << 2 << 2;
}

// Each glass shows the cells of the controller's lines as the modules map
// them, through the display shift, and the cursor where it stands on it.
void tst_Hd44780Model::glassShowsItsRows()
{
    QFETCH(QString, glass);
    QFETCH(QString, script);
    QFETCH(QStringList, rows);
    QFETCH(int, cursorRow);
    QFETCH(int, cursorColumn);
    // The text is columns, then rows: "20x4" gives 20 columns and 4 rows.
    PinDrivenModule driven(sim::Glass{glass.section('x', 0, 0).toInt(), glass.section('x', 1).toInt()});
    driven.init();
    driven.run(script);
    QStringList shown;
    for (int r = 0; r < driven.module.glass().rows; ++r)
        shown << QString::fromStdString(driven.module.row(r));
    QCOMPARE(shown, rows);
    // Asking for the row just past the last one gives blanks of the glass's width rather than
    // failing.
    QCOMPARE(driven.module.row(rows.size()), std::string(size_t(driven.module.glass().columns), ' '));
    // These scripts switch neither display nor cursor on, so this is the position of the address
    // counter on the glass, not a visible cursor.
    QCOMPARE(driven.module.cursorRow(), cursorRow);
    QCOMPARE(driven.module.cursorColumn(), cursorColumn);
}

// Runs the tests under a QCoreApplication, so no windowing system is needed.
QTEST_GUILESS_MAIN(tst_Hd44780Model)
#include "tst_hd44780model.moc"
