// SPDX-License-Identifier: MIT
// The modelled backpack between the expander and the display module: its
// wiring decides which pin is which of the module's lines, and its faults
// (R/W tied to ground, no module, a stuck data line) what the controller
// sees and what the expander reads; a read cycle whose data pins were not
// written high first is a fight over the lines.
#include "mirroring.h"
#include "notation.h"
#include "sim/devices.h"

#include "lcd/backpack.h"
#include "lcd/hd44780.h"

#include <QtTest>

using backpack::Wiring;
using sim::Backpack;
using sim::Lcd1602Module;

Q_DECLARE_METATYPE(Wiring)
Q_DECLARE_METATYPE(Backpack)

namespace {

// A wiring none sells, every line on another pin than in the common one.
constexpr Wiring SCRAMBLED{7, 3, 5, 0, {6, 1, 4, 2}};

// DB4 to DB7 as bits of the controller's data byte.
constexpr uint8_t DB4 = 0x10, DB5 = 0x20, DB6 = 0x40, DB7 = 0x80;

Backpack wired(const Wiring &w)
{
    Backpack b;
    b.wiring = w;
    return b;
}

// A display module whose expander pins the test drives itself, each line
// on the pin that `pinsOf` gives it (which need not be the module's own
// wiring); each nibble as data set up with E low, E high, E low, `step`
// apart, the backlight on.
struct WiredModule {
    WiredModule(const Backpack &board, const Wiring &driven) : module(sim::Glass(), sim::RomCode::A00, board), w(driven) {}
    // Brought up by init() and given `shown` to show.
    WiredModule(const Backpack &board, const Wiring &driven, const char *shown) : WiredModule(board, driven)
    {
        init();
        text(shown);
    }

    Lcd1602Module module;
    Wiring w;
    sim::Nanos t = 0;
    sim::Nanos step = 100000;

    // The expander byte of these line levels in the driven wiring.
    uint8_t pinsOf(bool rs, bool rw, bool e, unsigned nibble, bool bl = true) const
    {
        int p = (rs << w.rs) | (rw << w.rw) | (e << w.en) | (bl << w.backlight);
        for (int i = 0; i < 4; ++i)
            p |= int((nibble >> i) & 1) << w.data[i];
        return uint8_t(p);
    }
    void pins(uint8_t p) { module.sendByte(p, t += step); }
    void nibble(bool rs, unsigned n)
    {
        pins(pinsOf(rs, false, false, n));
        pins(pinsOf(rs, false, true, n));
        pins(pinsOf(rs, false, false, n));
    }
    void byte(bool rs, uint8_t b)
    {
        nibble(rs, b >> 4);
        nibble(rs, b & 0x0F);
    }
    // One read strobe with the data pins written `data`: the pins as the
    // expander reads them while E is high.
    uint8_t readStrobe(bool rs, unsigned data = 0xF)
    {
        pins(pinsOf(rs, true, false, data));
        pins(pinsOf(rs, true, true, data));
        const uint8_t levels = module.receiveByte(t);
        pins(pinsOf(rs, true, false, data));
        return levels;
    }
    // A byte read in 4-bit mode, the data lines taken from their pins.
    uint8_t read(bool rs)
    {
        unsigned value = 0;
        for (int half = 0; half < 2; ++half) {
            const uint8_t levels = readStrobe(rs);
            unsigned n = 0;
            for (int i = 0; i < 4; ++i)
                n |= unsigned((levels >> w.data[i]) & 1) << i;
            value = value << 4 | n;
        }
        return uint8_t(value);
    }
    // Initialisation by instruction into 4-bit, two-line mode, the display
    // on and cleared.
    void init()
    {
        for (unsigned n : {0x3, 0x3, 0x3, 0x2}) {
            nibble(false, n);
            t += 4100000;
        }
        byte(false, hd44780::FUNCTION_SET | hd44780::TWO_LINES);
        byte(false, hd44780::DISPLAY_CTRL | hd44780::DISPLAY_ON);
        byte(false, hd44780::CLEAR_DISPLAY);
        t += 1520000;
    }
    void text(const char *s)
    {
        for (; *s; ++s)
            byte(true, uint8_t(*s));
    }
    const sim::Hd44780 &lcd() const { return module.controller(); }
};

}  // namespace

class tst_Backpack : public QObject
{
    Q_OBJECT

private slots:
    void wiringDecidesWhichPinIsWhichLine_data();
    void wiringDecidesWhichPinIsWhichLine();
    void dataLowWiringPinByPin();
    void streamOfAnotherWiringShowsNoText_data();
    void streamOfAnotherWiringShowsNoText();
    void groundedReadWriteTakesReadStrobesAsWrites();
    void withoutAModuleThePinsReadTheLatch();
    void stuckDataLineHoldsItsLevel_data();
    void stuckDataLineHoldsItsLevel();
    void pinConflicts_data();
    void pinConflicts();
    void backlightPolarityAndLoad_data();
    void backlightPolarityAndLoad();
};

void tst_Backpack::wiringDecidesWhichPinIsWhichLine_data()
{
    QTest::addColumn<Wiring>("wiring");
    QTest::newRow("common: P0 RS, P1 R/W, P2 E, P3 backlight, P4-P7 D4-D7") << backpack::COMMON_WIRING;
    QTest::newRow("data low: P4 E, P5 R/W, P6 RS, P7 backlight, P0-P3 D4-D7") << backpack::DATA_LOW_WIRING;
    QTest::newRow("scrambled") << SCRAMBLED;
}

// Driven in its own wiring, a module shows the text, reads back its
// address counter and its memory through the data pins, and lights its
// backlight on its own pin.
void tst_Backpack::wiringDecidesWhichPinIsWhichLine()
{
    QFETCH(Wiring, wiring);
    WiredModule driven(wired(wiring), wiring, "OK");
    QCOMPARE(driven.module.row(0), visible("OK"));
    QCOMPARE(driven.read(false), uint8_t(0x02));        // not busy, address 2
    driven.byte(false, hd44780::SET_DDRAM | 0x01);
    QCOMPARE(driven.read(true), uint8_t('K'));
    QCOMPARE(driven.lcd().busyViolations(), 0);
    QCOMPARE(driven.lcd().strobeViolations(), 0);

    QVERIFY(driven.module.backlight());
    driven.pins(uint8_t(~backpack::pin(wiring.backlight)));
    QVERIFY(!driven.module.backlight());
    driven.pins(backpack::pin(wiring.backlight));
    QVERIFY(driven.module.backlight());
    QCOMPARE(driven.module.pinConflicts(), 0);
}

// The data-low backpack with its bytes written out: 0x10 is E, 0x20 R/W,
// 0x40 RS, 0x80 the backlight, and the low four bits the data lines.
void tst_Backpack::dataLowWiringPinByPin()
{
    Lcd1602Module module(sim::Glass(), sim::RomCode::A00, wired(backpack::DATA_LOW_WIRING));
    sim::Nanos t = 0;
    auto play = [&](std::initializer_list<int> bytes, sim::Nanos wait) {
        for (int b : bytes)
            module.sendByte(uint8_t(b), t += 100000);
        t += wait;
    };
    for (int i = 0; i < 3; ++i)
        play({0x83, 0x93, 0x83}, 4100000);               // Function Set, 8-bit
    play({0x82, 0x92, 0x82}, 100000);                    // Function Set, 4-bit
    play({0x82, 0x92, 0x82, 0x88, 0x98, 0x88}, 100000);  // 0x28: two lines
    play({0x80, 0x90, 0x80, 0x8C, 0x9C, 0x8C}, 100000);  // 0x0C: display on
    play({0xC4, 0xD4, 0xC4, 0xC1, 0xD1, 0xC1}, 100000);  // 'A'
    QCOMPARE(module.row(0), visible("A"));
    QCOMPARE(module.controller().addressCounter(), 1);

    // A read of the busy flag and the address counter: R/W and the data
    // pins high, E high; DB7 to DB4 on P3 to P0, the high nibble first.
    play({0xAF, 0xBF}, 0);
    QCOMPARE(module.receiveByte(t), uint8_t(0xB0));      // 0000: not busy, address 0x0_
    play({0xAF, 0xBF}, 0);
    QCOMPARE(module.receiveByte(t), uint8_t(0xB1));      // 0001: address 0x01
    play({0xAF}, 0);
}

void tst_Backpack::streamOfAnotherWiringShowsNoText_data()
{
    QTest::addColumn<Wiring>("module");
    QTest::addColumn<Wiring>("driver");
    QTest::newRow("common driver, data-low backpack") << backpack::DATA_LOW_WIRING << backpack::COMMON_WIRING;
    QTest::newRow("data-low driver, common backpack") << backpack::COMMON_WIRING << backpack::DATA_LOW_WIRING;
}

// What a driver of the wrong wiring sends does not bring the module up:
// no text, and a read gives no address counter that follows the writes.
void tst_Backpack::streamOfAnotherWiringShowsNoText()
{
    QFETCH(Wiring, module);
    QFETCH(Wiring, driver);
    WiredModule driven(wired(module), driver, "OK");
    QCOMPARE(driven.module.row(0), visible(""));
    QVERIFY(driven.module.controller().ddramRow(0).find("OK") == std::string::npos);
    QVERIFY(driven.read(false) != 0x02);
}

// R/W tied to ground: the text is written, but a read strobe is a write
// strobe to the controller (of the data pins, written high), and the
// expander reads only its own latch.
void tst_Backpack::groundedReadWriteTakesReadStrobesAsWrites()
{
    Backpack board;
    board.rwGrounded = true;
    WiredModule driven(board, backpack::COMMON_WIRING, "HI");
    QCOMPARE(driven.module.row(0), visible("HI"));

    const uint8_t written = driven.pinsOf(true, true, true, 0xF);
    QCOMPARE(driven.readStrobe(true), written);
    QCOMPARE(driven.readStrobe(true), written);
    QCOMPARE(driven.module.row(0), visible("HI\xFF"));
    QVERIFY(std::none_of(driven.lcd().operations().begin(), driven.lcd().operations().end(),
                         [](const sim::Hd44780::Operation &op) { return op.read; }));
}

// No module: the expander's pins read what was written to them, the
// controller sees nothing and the backlight stays dark.
void tst_Backpack::withoutAModuleThePinsReadTheLatch()
{
    Backpack board;
    board.moduleFitted = false;
    WiredModule driven(board, backpack::COMMON_WIRING, "HI");
    for (int written : {0x00, 0xFF, 0xFA, 0xFE, 0x5A}) {
        driven.pins(uint8_t(written));
        QCOMPARE(driven.module.receiveByte(driven.t), uint8_t(written));
    }
    QCOMPARE(driven.read(false), uint8_t(0xFF));
    QVERIFY(driven.lcd().operations().empty());
    QVERIFY(!driven.module.backlight());
    QCOMPARE(driven.module.row(0), visible(""));
}

void tst_Backpack::stuckDataLineHoldsItsLevel_data()
{
    QTest::addColumn<Wiring>("wiring");
    QTest::addColumn<int>("stuckLow");      // DB lines, as bits of DB0 to DB7
    QTest::addColumn<int>("stuckHigh");
    QTest::addColumn<int>("pin");           // the expander pin of the line
    QTest::newRow("DB5 low, common wiring: P5") << backpack::COMMON_WIRING << int(DB5) << 0 << 5;
    QTest::newRow("DB6 high, common wiring: P6") << backpack::COMMON_WIRING << 0 << int(DB6) << 6;
    QTest::newRow("DB4 low, data-low wiring: P0") << backpack::DATA_LOW_WIRING << int(DB4) << 0 << 0;
    QTest::newRow("DB7 high, data-low wiring: P3") << backpack::DATA_LOW_WIRING << 0 << int(DB7) << 3;
}

// The line's pin reads the stuck level, written 0 or 1; the controller,
// still in the 8-bit mode of power-on, stores a character with that bit
// at the stuck level, the other lines as written.
void tst_Backpack::stuckDataLineHoldsItsLevel()
{
    QFETCH(Wiring, wiring);
    QFETCH(int, stuckLow);
    QFETCH(int, stuckHigh);
    QFETCH(int, pin);
    Backpack board = wired(wiring);
    board.stuckLow = uint8_t(stuckLow);
    board.stuckHigh = uint8_t(stuckHigh);
    WiredModule driven(board, wiring);
    const uint8_t bit = backpack::pin(pin);
    for (unsigned data : {0x0u, 0xFu}) {
        const uint8_t written = driven.pinsOf(false, false, false, data);
        driven.pins(written);
        QCOMPARE(driven.module.receiveByte(driven.t), uint8_t(stuckHigh ? written | bit : written & ~bit));
    }

    driven.nibble(true, 0xA);                   // 0xAF: D7 and D5, DB0 to DB3 held high
    const uint8_t stored = uint8_t(driven.lcd().ddramRow(0)[0]);
    QCOMPARE(stored, uint8_t((0xAF & ~stuckLow) | stuckHigh));
    QCOMPARE(driven.module.pinConflicts(), 0);
}

void tst_Backpack::pinConflicts_data()
{
    QTest::addColumn<Backpack>("board");
    QTest::addColumn<int>("data");          // the nibble on the data pins during the read strobes
    QTest::addColumn<int>("conflicts");
    Backpack grounded;
    grounded.rwGrounded = true;
    Backpack stuck;
    stuck.stuckLow = DB6;
    // The strobes read 'O' (0x4F) from DDRAM: 0100 on DB7 to DB4, then 1111.
    QTest::newRow("data pins written high") << Backpack() << 0xF << 0;
    QTest::newRow("data pins low while it drives DB6, then all four") << Backpack() << 0x0 << 2;
    QTest::newRow("only DB6's pin high") << Backpack() << 0x4 << 1;
    QTest::newRow("R/W tied to ground: it never drives") << grounded << 0x0 << 0;
    QTest::newRow("DB6 stuck low, its pin low") << stuck << 0xB << 0;
}

// A read strobe makes the controller drive the data lines while E is
// high: every strobe that finds a line it drives high held low by the
// expander is one conflict.
void tst_Backpack::pinConflicts()
{
    QFETCH(Backpack, board);
    QFETCH(int, data);
    QFETCH(int, conflicts);
    WiredModule driven(board, backpack::COMMON_WIRING, "O");
    driven.byte(false, hd44780::SET_DDRAM);
    driven.readStrobe(true, unsigned(data));
    driven.readStrobe(true, unsigned(data));
    QCOMPARE(driven.module.pinConflicts(), conflicts);
}

QTEST_GUILESS_MAIN(tst_Backpack)
#include "tst_backpack.moc"

void tst_Backpack::backlightPolarityAndLoad_data()
{
    QTest::addColumn<Wiring>("wiring");
    QTest::addColumn<bool>("onLow");
    QTest::addColumn<bool>("load");
    QTest::newRow("common, on when high") << backpack::COMMON_WIRING << false << false;
    QTest::newRow("common, on when low") << backpack::COMMON_WIRING << true << false;
    QTest::newRow("common, loaded pin") << backpack::COMMON_WIRING << false << true;
    QTest::newRow("data-low, loaded pin") << backpack::DATA_LOW_WIRING << false << true;
    QTest::newRow("data-low, on when low and loaded") << backpack::DATA_LOW_WIRING << true << true;
}

// The backlight follows its pin in the board's polarity; a loaded pin
// written high reads low, and no other pin changes its read; the text on
// the glass is the same either way.
void tst_Backpack::backlightPolarityAndLoad()
{
    QFETCH(Wiring, wiring);
    QFETCH(bool, onLow);
    QFETCH(bool, load);
    Backpack board = wired(wiring);
    board.backlightOnLow = onLow;
    board.backlightLoad = load;
    WiredModule driven(board, wiring, "HI");
    QCOMPARE(driven.module.row(0), visible("HI"));
    const uint8_t light = backpack::pin(wiring.backlight);
    for (bool high : {true, false}) {
        const uint8_t written = uint8_t(high ? light : 0);
        driven.pins(written);
        QCOMPARE(driven.module.backlight(), high != onLow);
        QCOMPARE(driven.module.receiveByte(driven.t), uint8_t(load ? 0 : written));
    }
}
