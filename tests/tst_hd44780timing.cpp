// SPDX-License-Identifier: MIT
// The modelled controller's judgement of a program's timing against the
// HD44780 datasheet, driven pin by pin: writes while it is busy, the enable
// strobe's pulse and cycle, the set-up and hold of its lines, and how each
// violation is counted, told and kept.
#include "commonpins.h"
#include "mirroring.h"
#include "notation.h"
#include "pindriven.h"
#include "sim/devices.h"

#include "lcd/backpack.h"
#include "lcd/hd44780.h"

#include <QtTest>

#include <algorithm>

using sim::Lcd1602Module;
using namespace commonpins;

namespace {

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

class tst_Hd44780Timing : public QObject
{
    Q_OBJECT

private slots:
    void busyControllerCountsEarlyWrites();
    void strobeTimingAgainstTheDatasheet_data();
    void strobeTimingAgainstTheDatasheet();
    void strobeStandingSincePowerOn();
    void violationsCountedOncePerOperation_data();
    void violationsCountedOncePerOperation();
    void violationTellsItsRuleStrobeAndMargin_data();
    void violationTellsItsRuleStrobeAndMargin();
    void firstViolationsOutliveTheHistory();
    void busyFlagReadWhileBusyIsNoViolation();
};

void tst_Hd44780Timing::busyControllerCountsEarlyWrites()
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

void tst_Hd44780Timing::strobeTimingAgainstTheDatasheet_data()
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
void tst_Hd44780Timing::strobeTimingAgainstTheDatasheet()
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
void tst_Hd44780Timing::strobeStandingSincePowerOn()
{
    Lcd1602Module module;
    playPins(module, "0C@0 08@1000", 10000000);
    const sim::Hd44780 &lcd = module.controller();
    QCOMPARE(lcd.operations().size(), std::size_t(1));
    QCOMPARE(violations(lcd.operations().back(), 10000000), QString("address byte @0 by 40"));
    QCOMPARE(lcd.enableViolations(), 0);
    QCOMPARE(lcd.setupViolations(), 1);
}

void tst_Hd44780Timing::violationsCountedOncePerOperation_data()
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
void tst_Hd44780Timing::violationsCountedOncePerOperation()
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

void tst_Hd44780Timing::violationTellsItsRuleStrobeAndMargin_data()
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
void tst_Hd44780Timing::violationTellsItsRuleStrobeAndMargin()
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
void tst_Hd44780Timing::firstViolationsOutliveTheHistory()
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

// The busy flag is set from the latch of an instruction until its
// execution time has passed; polling it then is no violation, while a data
// read before it has cleared is.
void tst_Hd44780Timing::busyFlagReadWhileBusyIsNoViolation()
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

QTEST_GUILESS_MAIN(tst_Hd44780Timing)
#include "tst_hd44780timing.moc"
