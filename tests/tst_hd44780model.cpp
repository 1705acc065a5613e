// SPDX-License-Identifier: MIT
// The display model against the HD44780 datasheet, driven pin by pin.
#include "mirroring.h"
#include "notation.h"
#include "sim/devices.h"

#include "lcd/backpack.h"
#include "lcd/hd44780.h"

#include <QtTest>

using sim::Lcd1602Module;
using backpack::EN;
using backpack::RS;

namespace {

constexpr int BL = backpack::BACKLIGHT;

// A display module whose expander pins the test drives itself, each nibble
// as the driver sends it: data set up with E low, E high, E low.
struct PinDrivenModule {
    Lcd1602Module module;
    sim::Nanos t = 0;

    void pins(uint8_t p) { module.sendByte(p, t += 100000); }
    void strobe(uint8_t p)
    {
        pins(p);
        pins(p | EN);
        pins(p);
    }
    void nibble(bool rs, uint8_t n) { strobe(uint8_t((n << backpack::DATA_SHIFT) | BL | (rs ? RS : 0))); }
    void byte(bool rs, uint8_t b)
    {
        nibble(rs, b >> 4);
        nibble(rs, b & 0x0F);
    }
    // Initialisation by instruction into 4-bit, two-line mode.
    void init()
    {
        for (uint8_t n : {0x3, 0x3, 0x3, 0x2})
            nibble(false, n);
        byte(false, hd44780::FUNCTION_SET | hd44780::TWO_LINES);
    }
    // "I80 'AB' I18": instruction bytes in hex, characters in quotes.
    void run(const QString &script)
    {
        for (const QString &token : script.split(' ', Qt::SkipEmptyParts)) {
            if (token.startsWith('I'))
                byte(false, uint8_t(token.mid(1).toInt(nullptr, 16)));
            else
                for (QChar c : token.mid(1, token.size() - 2))
                    byte(true, uint8_t(c.toLatin1()));
        }
    }
    std::string row(int r) const { return module.row(r); }
};

}  // namespace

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
    void busyControllerCountsEarlyWrites();
    void backlightFollowsPinThree();
    void strobeTimingAgainstTheDatasheet_data();
    void strobeTimingAgainstTheDatasheet();
    void historyKeepsTheLatestOperations();
    void operationsTellWhereTheyLeftTheAddress_data();
    void operationsTellWhereTheyLeftTheAddress();
};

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
    driven.run("I0F 'HI'");
    QVERIFY(lcd.displayOn());
    QVERIFY(lcd.cursorOn());
    QVERIFY(lcd.blinkOn());
    QCOMPARE(driven.row(0), visible("HI"));
    QCOMPARE(lcd.addressCounter(), 2);

    // The same module brought up again from 4-bit mode, as a second run of
    // a program does: the three 8-bit Function Sets resynchronise it.
    driven.nibble(false, 0x3);
    driven.init();
    QVERIFY(!lcd.eightBit());
    QVERIFY(!lcd.awaitingLowNibble());
}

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
    QTest::newRow("display shift right") << "IA7 'Z' I80 'AB' I1C" << visible("ZAB") << visible("") << 0x02 << 39 << 3;
    QTest::newRow("cursor shift right and left") << "I80 'AB' I14 I14 I10" << visible("AB") << visible("") << 0x03 << 0 << 3;
    QTest::newRow("entry mode shifts the display") << "I07 I80 'ABC'" << visible("") << visible("") << 0x03 << 3 << 0;
    QTest::newRow("entry mode decrement") << "I04 I82 'ABC'" << visible("CBA") << visible("") << 0x67 << 0 << -1;
    QTest::newRow("clear blanks all and undoes shift") << "I80 'AB' I18 I04 I01" << visible("") << visible("") << 0x00 << 0 << 0;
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
    driven.run("I0E");
    driven.run(script);
    const auto &lcd = driven.module.controller();
    QCOMPARE(driven.row(0), row0);
    QCOMPARE(driven.row(1), row1);
    QCOMPARE(lcd.addressCounter(), address);
    QCOMPARE(lcd.displayShift(), displayShift);
    QCOMPARE(lcd.cursorColumn(), cursorColumn);
}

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
    driven.run("I48");                        // CGRAM address 8: character 1, line 0
    for (uint8_t line : {0x0E, 0x11, 0x1F})
        driven.byte(true, line);
    const auto &lcd = driven.module.controller();
    QVERIFY(lcd.addressingCgram());
    QCOMPARE(lcd.addressCounter(), 11);
    QCOMPARE(lcd.cgram(8), uint8_t(0x0E));
    QCOMPARE(lcd.cgram(10), uint8_t(0x1F));
    QCOMPARE(lcd.cursorColumn(), -1);
    QCOMPARE(driven.row(0), visible(""));       // DDRAM untouched
    driven.run("I80");
    driven.byte(true, 0x01);
    QCOMPARE(driven.row(0), visible(QByteArray("\x01", 1)));
}

void tst_Hd44780Model::addressWithoutCellLosesWrite()
{
    PinDrivenModule driven;
    driven.init();
    driven.run("IB2 'X'");                    // 0x32: no cell in two-line mode
    const auto &lcd = driven.module.controller();
    QCOMPARE(lcd.lostWrites(), 1);
    QCOMPARE(lcd.addressCounter(), 0x33);
    QCOMPARE(QByteArray::fromStdString(lcd.ddramRow(0)), QByteArray(40, ' '));
    QCOMPARE(QByteArray::fromStdString(lcd.ddramRow(1)), QByteArray(40, ' '));
}

void tst_Hd44780Model::busyControllerCountsEarlyWrites()
{
    Lcd1602Module module;
    sim::Nanos t = 0;
    auto nibble = [&](uint8_t n, sim::Nanos at) {
        module.sendByte(uint8_t(n << backpack::DATA_SHIFT | BL), at);
        module.sendByte(uint8_t(n << backpack::DATA_SHIFT | BL | EN), at);
        module.sendByte(uint8_t(n << backpack::DATA_SHIFT | BL), at);
    };
    // The first 8-bit Function Set needs 4.1 ms, the second 100 us.
    nibble(0x3, t);
    nibble(0x3, t += 4000000);
    QCOMPARE(module.controller().busyViolations(), 1);
    nibble(0x3, t += 100000);
    nibble(0x2, t += 37000);
    QCOMPARE(module.controller().busyViolations(), 1);
    // Clear Display takes 1.52 ms.
    nibble(0x0, t += 37000);
    nibble(0x1, t += 1000);
    nibble(0x0, t += 1500000);
    QCOMPARE(module.controller().busyViolations(), 2);
    QVERIFY(module.controller().operations().back().value == 0x01);
    QVERIFY(module.controller().operations().back().early == false);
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

// Pins and the time they were set, as "38@0 3C@1000 38@2000": expander
// bytes in hex, nanoseconds.
using PinScript = QString;

void tst_Hd44780Model::strobeTimingAgainstTheDatasheet_data()
{
    // 0x38: backlight and D7..D4 = 0011; 0x04 is E, 0x01 RS, 0x02 R/W.
    QTest::addColumn<PinScript>("script");
    QTest::addColumn<int>("violations");
    QTest::addColumn<int>("marked");       // operations with a strobe violation
    QTest::newRow("1 us strobe, lines set up 1 us before") << "38@0 3C@1000 38@2000" << 0 << 0;
    QTest::newRow("pulse of 200 ns, less than 230") << "38@0 3C@1000 38@1200" << 1 << 1;
    QTest::newRow("pulse of 230 ns") << "38@0 3C@1000 38@1230" << 0 << 0;
    QTest::newRow("register select raised with E") << "38@0 3D@1000 39@2000" << 1 << 1;
    QTest::newRow("register select 40 ns before E") << "38@0 39@960 3D@1000 39@2000" << 0 << 0;
    QTest::newRow("data changed 50 ns before E falls") << "38@0 3C@1000 4C@1950 48@2000" << 1 << 1;
    QTest::newRow("data changed as E falls") << "38@0 3C@1000 48@2000" << 1 << 1;
    QTest::newRow("data changed 5 ns after E fell") << "38@0 3C@1000 38@2000 48@2005" << 1 << 0;
    QTest::newRow("strobes 400 ns apart, less than the 500 ns cycle")
        << "38@0 3C@1000 38@1300 3C@1400 38@1700" << 1 << 1;
    QTest::newRow("read strobes are not judged") << "3A@0 3E@0 3A@0" << 0 << 0;
}

// The write cycle's timing as the datasheet gives it for 5 V: enable pulse
// width, enable cycle, address and data set-up, hold. A strobe that breaks
// it is still latched, and counted apart from the busy violations.
void tst_Hd44780Model::strobeTimingAgainstTheDatasheet()
{
    QFETCH(PinScript, script);
    QFETCH(int, violations);
    QFETCH(int, marked);
    Lcd1602Module module;
    for (const QString &step : script.split(' ')) {
        const uint8_t pins = uint8_t(step.section('@', 0, 0).toInt(nullptr, 16));
        module.sendByte(pins, 10000000 + step.section('@', 1).toLongLong());
    }
    const sim::Hd44780 &lcd = module.controller();
    QCOMPARE(lcd.strobeViolations(), violations);
    int operationsMarked = 0;
    for (const auto &op : lcd.operations())
        operationsMarked += op.strobeViolation;
    QCOMPARE(operationsMarked, marked);
}

void tst_Hd44780Model::historyKeepsTheLatestOperations()
{
    PinDrivenModule driven;
    driven.module.limitHistory(4);
    driven.init();                           // five operations
    driven.run("I0C 'ABCDEFGH'");            // and nine more
    const auto &lcd = driven.module.controller();
    QCOMPARE(lcd.operationCount(), std::uint64_t(14));
    QVERIFY(lcd.operations().size() >= 4 && lcd.operations().size() < 8);
    QCOMPARE(lcd.operations().back().value, uint8_t('H'));
    QCOMPARE(lcd.droppedOperations(), 14 - lcd.operations().size());
    QCOMPARE(driven.row(0), visible("ABCDEFGH"));    // the memory is not the history

    std::vector<sim::Hd44780::Operation> fresh;
    QCOMPARE(lcd.operationsSince(12, fresh), std::uint64_t(0));
    QCOMPARE(fresh.size(), size_t(2));
    QCOMPARE(fresh[0].value, uint8_t('G'));
    fresh.clear();
    QCOMPARE(lcd.operationsSince(0, fresh), lcd.droppedOperations());
    QCOMPARE(fresh.size(), lcd.operations().size());
    fresh.clear();
    QCOMPARE(lcd.operationsSince(14, fresh), std::uint64_t(0));
    QVERIFY(fresh.empty());
}

void tst_Hd44780Model::operationsTellWhereTheyLeftTheAddress_data()
{
    // The last operation of the script: where its character went (C: CGRAM,
    // D: DDRAM, "" for an instruction) and the address counter after it.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("writtenAt");
    QTest::addColumn<QString>("counterAfter");
    QTest::newRow("character into DDRAM") << "IC5 'A'" << "D45" << "D46";
    QTest::newRow("character at the end of line 0") << "IA7 'A'" << "D27" << "D40";
    QTest::newRow("character with a decrementing entry mode") << "I04 I83 'Z'" << "D03" << "D02";
    QTest::newRow("character lost at an address without a cell") << "IB2 'X'" << "D32" << "D33";
    QTest::newRow("pattern into CGRAM") << "I48 'U'" << "C08" << "C09";
    QTest::newRow("Set CGRAM address") << "I80 'A' I4F" << "" << "C0F";
    QTest::newRow("cursor shift") << "I80 'AB' I10" << "" << "D01";
    QTest::newRow("return home from CGRAM") << "I48 'U' I02" << "" << "D00";
    QTest::newRow("clear display") << "IC5 'A' I01" << "" << "D00";
}

// Each operation carries where its character went and where it left the
// address counter, as the controller stood then: the log reads them there.
void tst_Hd44780Model::operationsTellWhereTheyLeftTheAddress()
{
    QFETCH(QString, script);
    QFETCH(QString, writtenAt);
    QFETCH(QString, counterAfter);
    PinDrivenModule b;
    b.init();
    b.run(script);
    auto place = [](const sim::Hd44780::RamAddress &a) { return (a.cgram ? "C" : "D") + hex(a.address); };
    const sim::Hd44780::Operation &op = b.module.controller().operations().back();
    QCOMPARE(op.rs ? place(op.writtenAt) : QString(), writtenAt);
    QCOMPARE(place(op.counterAfter), counterAfter);
    QCOMPARE(place(op.counterAfter),
             place({b.module.controller().addressingCgram(), b.module.controller().addressCounter()}));
}

QTEST_GUILESS_MAIN(tst_Hd44780Model)
#include "tst_hd44780model.moc"
