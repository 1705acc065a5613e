// SPDX-License-Identifier: MIT
// The display model against the HD44780 datasheet, driven pin by pin.
#include "commonpins.h"
#include "mirroring.h"
#include "notation.h"
#include "pindriven.h"
#include "sim/devices.h"

#include "lcd/backpack.h"
#include "lcd/hd44780.h"

#include <QtTest>

using sim::Lcd1602Module;
using commonpins::EN;
using commonpins::RS;
using commonpins::RW;

Q_DECLARE_METATYPE(QVector<int>)

namespace {

constexpr int BL = commonpins::BACKLIGHT;

// Operations of the module marked early, and marked with a strobe violation.
int earlyOperations(const sim::Hd44780 &lcd)
{
    return int(std::count_if(lcd.operations().begin(), lcd.operations().end(),
                             [](const sim::Hd44780::Operation &op) { return op.early; }));
}

int strobeViolatingOperations(const sim::Hd44780 &lcd)
{
    return int(std::count_if(lcd.operations().begin(), lcd.operations().end(),
                             [](const sim::Hd44780::Operation &op) { return op.strobeViolation; }));
}

// The violations of an operation as "pulse high @1100 by 130": the rule,
// the strobe, its time from `origin` and the margin, in ns.
QString violations(const sim::Hd44780::Operation &op, sim::Nanos origin)
{
    static const char *const rules[] = {"busy", "pulse", "cycle", "address", "data", "hold"};
    static const char *const nibbles[] = {"byte", "high", "low"};
    QStringList list;
    for (const sim::Hd44780::Violation &v : op.violations)
        list << QString("%1 %2 @%3 by %4")
                    .arg(rules[int(v.rule)], nibbles[int(v.nibble)])
                    .arg(v.time - origin)
                    .arg(v.shortBy);
    return list.join(", ");
}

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
    void strobeStandingSincePowerOn();
    void historyKeepsTheLatestOperations();
    void operationsTellWhereTheyLeftTheAddress_data();
    void operationsTellWhereTheyLeftTheAddress();
    void violationsCountedOncePerOperation_data();
    void violationsCountedOncePerOperation();
    void violationTellsItsRuleStrobeAndMargin_data();
    void violationTellsItsRuleStrobeAndMargin();
    void firstViolationsOutliveTheHistory();
    void readCyclesAnswerFromTheController_data();
    void readCyclesAnswerFromTheController();
    void readInEightBitModeTakesOneStrobe();
    void busyFlagReadWhileBusyIsNoViolation();
    void expanderReadsItsLatchAndTheController_data();
    void expanderReadsItsLatchAndTheController();
    void glassShowsItsRows_data();
    void glassShowsItsRows();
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
        module.sendByte(uint8_t(n << commonpins::DATA_SHIFT | BL), at);
        module.sendByte(uint8_t(n << commonpins::DATA_SHIFT | BL | EN), at);
        module.sendByte(uint8_t(n << commonpins::DATA_SHIFT | BL), at);
    };
    // The first 8-bit Function Set needs 4.1 ms, the second 100 us.
    nibble(0x3, t);
    nibble(0x3, t += 4000000);
    QCOMPARE(module.controller().busyViolations(), 1);
    nibble(0x3, t += 100000);
    nibble(0x2, t += 37000);
    QCOMPARE(module.controller().busyViolations(), 1);
    // Clear Display takes 1.52 ms: Entry Mode's high nibble comes too early,
    // its low nibble in time; the instruction is the violation.
    nibble(0x0, t += 37000);
    nibble(0x1, t += 1000);
    nibble(0x0, t += 1500000);
    nibble(0x6, t += 100000);
    const auto &ops = module.controller().operations();
    QCOMPARE(module.controller().busyViolations(), 2);
    QCOMPARE(ops[ops.size() - 2].value, uint8_t(0x01));
    QVERIFY(!ops[ops.size() - 2].early);
    QCOMPARE(ops.back().value, uint8_t(0x06));
    QVERIFY(ops.back().early);
    QCOMPARE(earlyOperations(module.controller()), 2);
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
    QTest::newRow("data changed 5 ns after E fell") << "38@0 3C@1000 38@2000 48@2005" << 1 << 1;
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
    playPins(module, script, 10000000);
    const sim::Hd44780 &lcd = module.controller();
    QCOMPARE(lcd.strobeViolations(), violations);
    QCOMPARE(strobeViolatingOperations(lcd), marked);
}

// The expander powers up with E high, as if a strobe had risen then: a
// driver that lowers R/W while E stands high has not set it up at all,
// by the whole set-up time, and no cycle ran before power-on.
void tst_Hd44780Model::strobeStandingSincePowerOn()
{
    Lcd1602Module module;
    playPins(module, "0C@0 08@1000", 10000000);
    const sim::Hd44780 &lcd = module.controller();
    QCOMPARE(lcd.operations().size(), std::size_t(1));
    QCOMPARE(violations(lcd.operations().back(), 10000000), QString("address byte @0 by 40"));
    QCOMPARE(lcd.enableViolations(), 0);
    QCOMPARE(lcd.setupViolations(), 1);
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
    QTest::addColumn<QString>("dataAt");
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
    QFETCH(QString, dataAt);
    QFETCH(QString, counterAfter);
    PinDrivenModule driven;
    driven.init();
    driven.run(script);
    auto place = [](const sim::Hd44780::RamAddress &a) { return (a.cgram ? "C" : "D") + hex(a.address); };
    const sim::Hd44780::Operation &op = driven.module.controller().operations().back();
    QCOMPARE(op.rs ? place(op.dataAt) : QString(), dataAt);
    QCOMPARE(place(op.counterAfter), counterAfter);
    QCOMPARE(place(op.counterAfter),
             place({driven.module.controller().addressingCgram(), driven.module.controller().addressCounter()}));
}

void tst_Hd44780Model::violationsCountedOncePerOperation_data()
{
    // In 4-bit, two-line mode: 0x88 is D7 with the backlight, the two
    // nibbles of Set DDRAM address 0x08; the times count from 1 ms after
    // the initialisation's last instruction, or from just after it.
    QTest::addColumn<PinScript>("script");
    QTest::addColumn<bool>("rightAfter");
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("strobe");
    QTest::newRow("both strobes right") << "88@0 8C@1000 88@2000 88@3000 8C@4000 88@5000" << false << 0 << 0;
    QTest::newRow("both strobes of a byte too short")
        << "88@0 8C@1000 88@1100 88@2000 8C@3000 88@3100" << false << 0 << 1;
    QTest::newRow("only the high nibble's strobe too short")
        << "88@0 8C@1000 88@1100 88@2000 8C@3000 88@4000" << false << 0 << 1;
    QTest::newRow("lines changed within the hold time of the high nibble")
        << "88@0 8C@1000 88@2000 98@2005 88@2500 8C@3000 88@4000" << false << 0 << 1;
    QTest::newRow("lines changed within the hold time of the low nibble")
        << "88@0 8C@1000 88@2000 88@3000 8C@4000 88@5000 98@5005" << false << 0 << 1;
    QTest::newRow("both nibbles while the controller is busy")
        << "88@0 8C@1000 88@2000 88@3000 8C@4000 88@5000" << true << 1 << 0;
    QTest::newRow("too short and while busy")
        << "88@0 8C@1000 88@1100 88@2000 8C@3000 88@3100" << true << 1 << 1;
}

// A violation belongs to an operation: counted once however many of its
// strobes broke the rule, and marked on it, so that the counts are the
// marked operations.
void tst_Hd44780Model::violationsCountedOncePerOperation()
{
    QFETCH(PinScript, script);
    QFETCH(bool, rightAfter);
    QFETCH(int, busy);
    QFETCH(int, strobe);
    PinDrivenModule driven;
    driven.init();
    playPins(driven.module, script, driven.t + (rightAfter ? 1000 : 1000000));
    const sim::Hd44780 &lcd = driven.module.controller();
    QCOMPARE(lcd.operations().back().value, uint8_t(0x88));
    QCOMPARE(lcd.busyViolations(), busy);
    QCOMPARE(earlyOperations(lcd), busy);
    QCOMPARE(lcd.strobeViolations(), strobe);
    QCOMPARE(strobeViolatingOperations(lcd), strobe);
}

void tst_Hd44780Model::violationTellsItsRuleStrobeAndMargin_data()
{
    // As above: Set DDRAM address 0x08, 1 ms after the initialisation or
    // 1 us after it, while its last Function Set still executes (37 us).
    QTest::addColumn<PinScript>("script");
    QTest::addColumn<bool>("rightAfter");
    QTest::addColumn<QString>("violations");
    QTest::newRow("both strobes right") << "88@0 8C@1000 88@2000 88@3000 8C@4000 88@5000" << false << "";
    QTest::newRow("the high nibble's strobe too short")
        << "88@0 8C@1000 88@1100 88@2000 8C@3000 88@4000" << false << "pulse high @1100 by 130";
    QTest::newRow("both strobes too short: the first tells")
        << "88@0 8C@1000 88@1100 88@2000 8C@3000 88@3100" << false << "pulse high @1100 by 130";
    QTest::newRow("the low nibble's strobe too soon after the high one's")
        << "88@0 8C@1000 88@1300 8C@1400 88@1700" << false << "cycle low @1400 by 100";
    QTest::newRow("register select raised with E")
        << "88@0 8D@1000 89@2000 89@3000 8D@4000 89@5000" << false << "address high @1000 by 40";
    QTest::newRow("register select changed while E was high")
        << "88@0 8C@1000 8D@1010 89@2000 89@3000 8D@4000 89@5000" << false << "address high @1010 by 50";
    QTest::newRow("data changed 50 ns before E fell")
        << "88@0 8C@1000 9C@1950 98@2000 98@3000 9C@4000 98@5000" << false << "data high @2000 by 30";
    QTest::newRow("data changed as E fell") << "88@0 8C@1000 98@2000 98@3000 9C@4000 98@5000" << false
                                            << "hold high @2000 by 10";
    QTest::newRow("lines changed within the hold time of the high nibble")
        << "88@0 8C@1000 88@2000 98@2005 88@2500 8C@3000 88@4000" << false << "hold high @2005 by 5";
    QTest::newRow("lines changed within the hold time of the low nibble")
        << "88@0 8C@1000 88@2000 88@3000 8C@4000 88@5000 98@5005" << false << "hold low @5005 by 5";
    QTest::newRow("both nibbles while busy: the first tells")
        << "88@0 8C@1000 88@2000 88@3000 8C@4000 88@5000" << true << "busy high @2000 by 34000";
    QTest::newRow("too short and while busy")
        << "88@0 8C@1000 88@1100 88@2000 8C@3000 88@3100" << true << "busy high @1100 by 34900, pulse high @1100 by 130";
}

// Each rule an operation broke is told at the first strobe that broke it,
// with that strobe's time and by how much it fell short; a busy one with
// what the controller still executed. The operation is among the first
// violations as it is in the history.
void tst_Hd44780Model::violationTellsItsRuleStrobeAndMargin()
{
    QFETCH(PinScript, script);
    QFETCH(bool, rightAfter);
    QFETCH(QString, violations);
    PinDrivenModule driven;
    driven.init();
    const sim::Nanos functionSet = driven.t;
    const sim::Nanos origin = driven.t + (rightAfter ? 1000 : 1000000);
    playPins(driven.module, script, origin);
    const sim::Hd44780 &lcd = driven.module.controller();
    const sim::Hd44780::Operation &op = lcd.operations().back();
    QCOMPARE(::violations(op, origin), violations);
    QCOMPARE(lcd.violatingOperations(), violations.isEmpty() ? 0 : 1);
    if (!violations.isEmpty())
        QCOMPARE(::violations(lcd.firstViolations().back(), origin), violations);
    if (op.early) {
        const sim::Hd44780::Execution &busy = op.violations.front().busyWith;
        QVERIFY(!busy.rs && !busy.read);
        QCOMPARE(busy.value, uint8_t(hd44780::FUNCTION_SET | hd44780::TWO_LINES));
        QCOMPARE(busy.until, functionSet + 37000);
    }
}

// The first violations are kept whatever the history drops, up to their
// bound; the count goes on.
void tst_Hd44780Model::firstViolationsOutliveTheHistory()
{
    PinDrivenModule driven;
    driven.module.limitHistory(4);
    driven.init();
    // A character every 6 us, each while the one before still executes.
    driven.step = 1000;
    const int sent = int(sim::Hd44780::FIRST_VIOLATIONS) + 100;
    for (int i = 0; i < sent; ++i)
        driven.byte(true, uint8_t('A' + i % 26));
    const sim::Hd44780 &lcd = driven.module.controller();
    QVERIFY(lcd.operations().size() < 8);
    QCOMPARE(lcd.violatingOperations(), sent);
    QCOMPARE(lcd.busyViolations(), sent);
    QCOMPARE(lcd.firstViolations().size(), sim::Hd44780::FIRST_VIOLATIONS);
    QCOMPARE(lcd.firstViolations().front().value, uint8_t('A'));
}

void tst_Hd44780Model::readCyclesAnswerFromTheController_data()
{
    // Written first; then bytes read in turn from the register, and the
    // address counter after them (C: CGRAM, D: DDRAM).
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("rs");
    QTest::addColumn<QVector<int>>("values");
    QTest::addColumn<QString>("counterAfter");
    QTest::newRow("busy flag clear and the address") << "IC5 'A'" << false << QVector<int>{0x46} << "D46";
    QTest::newRow("busy flag and the address in CGRAM") << "I48 'U'" << false << QVector<int>{0x09} << "C09";
    QTest::newRow("data from DDRAM, the counter stepping")
        << "I85 'AB' I85" << true << QVector<int>{'A', 'B', ' '} << "D08";
    QTest::newRow("data with a decrementing entry mode")
        << "I04 I86 'BA' I86" << true << QVector<int>{'B', 'A'} << "D04";
    QTest::newRow("data across the end of line 0") << "IA7 'X' IC0 'Y' IA7" << true << QVector<int>{'X', 'Y'} << "D41";
    QTest::newRow("pattern lines from CGRAM") << "I48 'U.' I48" << true << QVector<int>{'U', '.'} << "C0A";
    QTest::newRow("no display shift with an entry mode that shifts")
        << "I80 'AB' I07 I80" << true << QVector<int>{'A', 'B'} << "D02";
}

// Reading as the datasheet describes it, through the backpack in 4-bit
// mode: RS low gives the busy flag and the address counter, RS high the
// byte at the address counter from the RAM last addressed, after which
// the counter steps as after a write, without a display shift.
void tst_Hd44780Model::readCyclesAnswerFromTheController()
{
    QFETCH(QString, script);
    QFETCH(bool, rs);
    QFETCH(QVector<int>, values);
    QFETCH(QString, counterAfter);
    PinDrivenModule driven;
    driven.init();
    driven.run(script);
    const sim::Hd44780 &lcd = driven.module.controller();
    const int shift = lcd.displayShift();
    for (int value : values) {
        QCOMPARE(driven.read(rs), uint8_t(value));
        const sim::Hd44780::Operation &op = lcd.operations().back();
        QVERIFY(op.read);
        QCOMPARE(op.rs, rs);
        QCOMPARE(op.value, uint8_t(value));
    }
    QCOMPARE((lcd.addressingCgram() ? "C" : "D") + hex(lcd.addressCounter()), counterAfter);
    QCOMPARE(lcd.displayShift(), shift);
    QCOMPARE(lcd.busyViolations(), 0);
    QVERIFY(!lcd.awaitingLowNibble());
}

void tst_Hd44780Model::readInEightBitModeTakesOneStrobe()
{
    // After power-on, in 8-bit mode: DB0 to DB3 are not wired and the
    // controller's pull-ups hold them high, so the backpack writes only
    // codes with a low nibble of 0xF, and reads DB4 to DB7.
    PinDrivenModule driven;
    driven.strobe(0x80 | BL);                // Set DDRAM address 0x0F
    driven.strobe(0x40 | BL | RS);           // 'O' (0x4F)
    driven.strobe(0x80 | BL);
    QCOMPARE(driven.readStrobe(true), uint8_t(0x40 | 0x0F));
    const sim::Hd44780 &lcd = driven.module.controller();
    QVERIFY(lcd.operations().back().read);
    QCOMPARE(lcd.operations().back().value, uint8_t('O'));
    QCOMPARE(lcd.addressCounter(), 0x10);
    QCOMPARE(driven.readStrobe(false), uint8_t(0x10 | 0x0E));   // not busy, address 0x10
    QCOMPARE(lcd.operations().back().value, uint8_t(0x10));
}

// The busy flag is set from the latch of an instruction until its
// execution time has passed; polling it then is no violation, while a data
// read before it has cleared is.
void tst_Hd44780Model::busyFlagReadWhileBusyIsNoViolation()
{
    PinDrivenModule driven;
    driven.init();
    driven.run("I80 'A'");
    driven.step = 1000;                      // a read of a byte takes 6 us
    driven.t += 100000;
    driven.run("I01");                       // Clear Display: 1.52 ms
    const sim::Hd44780 &lcd = driven.module.controller();
    int polls = 0;
    while (driven.read(false) & 0x80 && polls < 1000)
        ++polls;
    QVERIFY2(polls > 240 && polls < 260, qPrintable(QString::number(polls)));
    QCOMPARE(lcd.operations().back().value, uint8_t(0x00));     // ready, address 0
    QCOMPARE(lcd.busyViolations(), 0);
    QVERIFY(!std::any_of(lcd.operations().begin(), lcd.operations().end(),
                         [](const sim::Hd44780::Operation &op) { return op.early; }));

    driven.run("I80");                       // 37 us
    QCOMPARE(driven.read(true), uint8_t(' '));
    QVERIFY(lcd.operations().back().read && lcd.operations().back().early);
    QCOMPARE(lcd.busyViolations(), 1);
    QCOMPARE(earlyOperations(lcd), 1);
}

void tst_Hd44780Model::expanderReadsItsLatchAndTheController_data()
{
    // With 'Q' (0x51) at DDRAM 0x40 and the address counter there: the
    // expander's pins while reading, and what Receive Byte gives.
    QTest::addColumn<int>("pins");
    QTest::addColumn<int>("levels");
    QTest::newRow("released pins carry DB4 to DB7 of the data") << 0xFF << 0x5F;
    QTest::newRow("busy flag and address with RS low") << 0xFE << 0x4E;
    QTest::newRow("pins written 0 read 0") << 0x0F << 0x0F;
    QTest::newRow("each pin the latch AND the controller") << 0x3F << 0x1F;
    QTest::newRow("E low: the latch") << 0xFB << 0xFB;
    QTest::newRow("R/W low: the latch") << 0xFD << 0xFD;
}

// The PCF8574's quasi-bidirectional pins: Receive Byte reads each pin as
// its latch ANDed with what drives it; the controller drives P4 to P7
// while E is high in a read cycle.
void tst_Hd44780Model::expanderReadsItsLatchAndTheController()
{
    QFETCH(int, pins);
    QFETCH(int, levels);
    PinDrivenModule driven;
    driven.init();
    driven.run("IC0 'Q' IC0");
    driven.pins(uint8_t(pins & ~EN));
    driven.pins(uint8_t(pins));
    QCOMPARE(driven.module.receiveByte(driven.t), uint8_t(levels));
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
    QTest::newRow("16x2") << "16x2" << "I80 'R0' I8F '>' IC0 'R1' I90 'R2'"
                          << QStringList{row("R0             >", 16), row("R1", 16)} << -1 << -1;
    QTest::newRow("16x4: rows 2 and 3 from 0x10 and 0x50") << "16x4" << "I80 'R0' IC0 'R1' I90 'R2' ID0 'R3'"
                          << QStringList{row("R0", 16), row("R1", 16), row("R2", 16), row("R3", 16)} << 3 << 2;
    QTest::newRow("20x2") << "20x2" << "I80 'R0' I93 '>' IC0 'R1' I94 'R2'"
                          << QStringList{row("R0                 >", 20), row("R1", 20)} << -1 << -1;
    QTest::newRow("20x4: rows 2 and 3 from 0x14 and 0x54") << "20x4" << "I80 'R0' IC0 'R1' I94 'R2' ID4 'R3' IE7 '>'"
                          << QStringList{row("R0", 20), row("R1", 20), row("R2", 20), row("R3                 >", 20)}
                          << 0 << 0;
    QTest::newRow("40x2") << "40x2" << "I80 'R0' IA7 '>' IC0 'R1'"
                          << QStringList{row("R0                                     >", 40), row("R1", 40)} << 1 << 2;
    QTest::newRow("20x4 shifted left: rows 2 and 3 shift with their lines") << "20x4" << "I80 'R0' I94 'R2' ID4 'R3' I18"
                          << QStringList{row("0                  R", 20), row("                   R", 20),
                                         row("2                  R", 20), row("3", 20)}
                          << 3 << 1;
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
    PinDrivenModule driven(sim::Glass{glass.section('x', 0, 0).toInt(), glass.section('x', 1).toInt()});
    driven.init();
    driven.run(script);
    QStringList shown;
    for (int r = 0; r < driven.module.glass().rows; ++r)
        shown << QString::fromStdString(driven.module.row(r));
    QCOMPARE(shown, rows);
    QCOMPARE(driven.module.row(rows.size()), std::string(size_t(driven.module.glass().columns), ' '));
    QCOMPARE(driven.module.cursorRow(), cursorRow);
    QCOMPARE(driven.module.cursorColumn(), cursorColumn);
}

QTEST_GUILESS_MAIN(tst_Hd44780Model)
#include "tst_hd44780model.moc"
