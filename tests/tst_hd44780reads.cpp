// SPDX-License-Identifier: MIT
// The modelled controller's read cycles, driven pin by pin: the busy flag
// and the address counter, the data register, in 4-bit and 8-bit mode, and
// what the expander reads of its own latch and the controller's lines.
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

Q_DECLARE_METATYPE(QVector<int>)

class tst_Hd44780Reads : public QObject
{
    Q_OBJECT

private slots:
    void readCyclesAnswerFromTheController_data();
    void readCyclesAnswerFromTheController();
    void readInEightBitModeTakesOneStrobe();
    void expanderReadsItsLatchAndTheController_data();
    void expanderReadsItsLatchAndTheController();
};

void tst_Hd44780Reads::readCyclesAnswerFromTheController_data()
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
void tst_Hd44780Reads::readCyclesAnswerFromTheController()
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

void tst_Hd44780Reads::readInEightBitModeTakesOneStrobe()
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

void tst_Hd44780Reads::expanderReadsItsLatchAndTheController_data()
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
void tst_Hd44780Reads::expanderReadsItsLatchAndTheController()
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

QTEST_GUILESS_MAIN(tst_Hd44780Reads)
#include "tst_hd44780reads.moc"
