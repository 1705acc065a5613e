// SPDX-License-Identifier: MIT
// The display driver on each module family's transport: the bytes that
// each puts on the bus (register writes on the MCP230xx, control bytes on
// a native controller), on a device that acknowledges everything and
// answers every read with one byte, and the wiring notation that the
// programs share.
#include "i2c/pcf8574.h"
#include "lcd/expanders.h"
#include "lcd/lcd1602.h"
#include "lcd/modules.h"
#include "lcd/native.h"
#include "lcd/wiring.h"
#include "sim/bus.h"
#include "stdoutcapture.h"

#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

constexpr int LINE = 1;

// A device at the address that acknowledges every byte and reads `answer`,
// and the driver on the family's transport to it.
struct FamilyRig {
    FamilyRig(lcd::Module kind, int address, uint8_t answer = 0xFF,
              const backpack::Wiring &wiring = backpack::Wiring{-1, 0, 0, 0, {0, 0, 0, 0}})
        : address(address), bus(sim::BusBuilder().line(LINE).device(LINE, address, answer).build()),
          transport(lcd::openModule(kind, LINE, address, wiring.rs < 0 ? lcd::defaultWiring(kind) : wiring)),
          lcd(transport.get())
    {
    }
    QString trace() const { return QString::fromStdString(bus->trace(LINE, address)); }
    void mark() { bus->clearJournal(); }

    int address;
    std::unique_ptr<sim::Bus> bus;
    std::unique_ptr<lcd::Transport> transport;
    lcd1602 lcd;
};

}  // namespace

Q_DECLARE_METATYPE(lcd::Module)

class tst_Transports : public QObject
{
    Q_OBJECT

private slots:
    void initOnEachFamily_data();
    void initOnEachFamily();
    void characterOnEachFamily_data();
    void characterOnEachFamily();
    void readsWhereTheModuleCan_data();
    void readsWhereTheModuleCan();
    void plateBacklightIsItsThreeLedsLitLow();
    void plateButtonsReadLowWhenPressed_data();
    void plateButtonsReadLowWhenPressed();
    void anotherMcp23017WiringHasNoButtons();
    void rgbModuleLightsItsLedDriver();
    void failedRegisterWritesAreNoted();
    void moduleNamesAndAddresses();
    void wiringNotationOnEachExpander_data();
    void wiringNotationOnEachExpander();
};

// The start of init, up to the first of its Function Sets as the family
// takes it, and its whole length where that is short.
void tst_Transports::initOnEachFamily_data()
{
    QTest::addColumn<lcd::Module>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("start");
    // The MCP23008: all pins outputs, then GPIO with the backlight (GP7)
    // on, then the first 8-bit Function Set's nibble 3 on GP3 and GP4.
    QTest::newRow("mcp23008") << lcd::Module::Mcp23008 << 0x20
                              << "00 00 09 80 09 80 09 98 09 98 [3] 09 9C [5] 09 98 [5000] ";
    // The plate: the buttons' pull-ups, the directions (GPA0 to GPA5 in,
    // the LEDs and port B out), both ports low (the LEDs lit), then the
    // nibble 3 on GPB4 and GPB3 of port B alone.
    QTest::newRow("mcp23017 plate") << lcd::Module::Mcp23017 << 0x20
                                    << "0C 1F 00 3F 00 12 00 00 13 00 13 18 13 18 [3] 13 38 [5] 13 18 [5000] ";
    // A native controller: whole bytes behind the control byte 0x00, the
    // 8-bit Function Sets of the initialisation by instruction first.
    QTest::newRow("aip31068") << lcd::Module::Aip31068 << 0x3E
                              << "00 30 [5000] 00 30 [150] 00 30 [50] 00 38 [50] 00 08 [50] 00 01 [5000] 00 06 [50]";
    // The ST7032's extended set-up first: the IS bit, the oscillator, the
    // contrast, the booster, the follower and its settling, back to IS 0.
    QTest::newRow("st7032") << lcd::Module::St7032 << 0x3E
                            << "00 38 [50] 00 39 [50] 00 14 [50] 00 73 [50] 00 56 [50] 00 6C [50] [200000] 00 38 [50] "
                               "00 30 [5000] 00 30 [150] 00 30 [50] 00 38 [50] 00 08 [50] 00 01 [5000] 00 06 [50]";
}

void tst_Transports::initOnEachFamily()
{
    QFETCH(lcd::Module, kind);
    QFETCH(int, address);
    QFETCH(QString, start);
    FamilyRig rig(kind, address);
    QVERIFY(rig.transport->connected());
    QCOMPARE(rig.lcd.init(), 0);
    if (lcd::isNative(kind))
        QCOMPARE(rig.trace(), start);
    else
        QCOMPARE(rig.trace().left(start.size()), start);
    QCOMPARE(rig.lcd.get_wireerror(), 0);
}

// 'A' (0x41) right after init: its nibbles 4 and 1 on D6 and D4.
void tst_Transports::characterOnEachFamily_data()
{
    QTest::addColumn<lcd::Module>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("trace");
    // RS GP1 0x02, E GP2 0x04, D4 GP3 0x08, D6 GP5 0x20, the backlight GP7.
    QTest::newRow("mcp23008") << lcd::Module::Mcp23008 << 0x20
                              << "09 B2 09 B2 09 B2 09 A2 09 A2 [3] 09 A6 [5] 09 A2 "
                                 "09 A2 09 8A 09 8A [3] 09 8E [5] 09 8A [50]";
    // Port B: RS GPB7 0x80, E GPB5 0x20, D4 GPB4 0x10, D6 GPB2 0x04; the
    // blue LED on GPB0 stays low, lit.
    QTest::newRow("mcp23017 plate") << lcd::Module::Mcp23017 << 0x20
                                    << "13 8C 13 8C 13 8C 13 84 13 84 [3] 13 A4 [5] 13 84 "
                                       "13 84 13 90 13 90 [3] 13 B0 [5] 13 90 [50]";
    QTest::newRow("aip31068") << lcd::Module::Aip31068 << 0x3E << "40 41 [50]";
    QTest::newRow("st7032") << lcd::Module::St7032 << 0x3E << "40 41 [50]";
}

void tst_Transports::characterOnEachFamily()
{
    QFETCH(lcd::Module, kind);
    QFETCH(int, address);
    QFETCH(QString, trace);
    FamilyRig rig(kind, address);
    rig.lcd.init();
    rig.mark();
    rig.lcd.data4(0x41);
    QCOMPARE(rig.trace(), trace);
}

void tst_Transports::readsWhereTheModuleCan_data()
{
    QTest::addColumn<lcd::Module>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("trace");
    // R/W tied to ground, and a controller that cannot be read: refused
    // without a transfer.
    QTest::newRow("mcp23008") << lcd::Module::Mcp23008 << 0x20 << -EOPNOTSUPP << "";
    QTest::newRow("aip31068") << lcd::Module::Aip31068 << 0x3E << -EOPNOTSUPP << "";
    QTest::newRow("st7032") << lcd::Module::St7032 << 0x3E << -EOPNOTSUPP << "";
    // The plate: R/W (GPB6) and the data lines high, the data pins made
    // inputs (IODIRB 0x1E), two strobes each with a read of GPIOB, R/W
    // low and the pins outputs again. All lines read high: 0xFF.
    QTest::newRow("mcp23017 plate") << lcd::Module::Mcp23017 << 0x20 << 0xFF
                                    << "13 5E 01 1E 13 7E [5] 13 13 5E 13 7E [5] 13 13 5E 13 1E 01 00";
}

void tst_Transports::readsWhereTheModuleCan()
{
    QFETCH(lcd::Module, kind);
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(QString, trace);
    FamilyRig rig(kind, address);
    rig.lcd.init();
    rig.mark();
    QCOMPARE(rig.lcd.read4(0), value);
    QCOMPARE(rig.trace(), trace);
    QCOMPARE(rig.lcd.get_wireerror(), 0);
}

void tst_Transports::plateBacklightIsItsThreeLedsLitLow()
{
    FamilyRig rig(lcd::Module::Mcp23017, 0x20);
    rig.lcd.init();
    rig.mark();
    // Red GPA6 and green GPA7 in port A, blue GPB0 in port B: one word.
    rig.lcd.backlight(0);
    rig.lcd.backlight(1);
    QCOMPARE(rig.trace(), QString("12 C0 0D 12 00 0C"));
}

void tst_Transports::plateButtonsReadLowWhenPressed_data()
{
    QTest::addColumn<int>("gpioa");
    QTest::addColumn<int>("pressed");
    QTest::newRow("none") << 0xFF << 0;
    QTest::newRow("select") << 0xFE << mcp23017::SELECT;
    QTest::newRow("left") << 0xEF << mcp23017::LEFT;
    QTest::newRow("up and down, the LEDs lit") << 0x33 << (mcp23017::UP | mcp23017::DOWN);
}

void tst_Transports::plateButtonsReadLowWhenPressed()
{
    QFETCH(int, gpioa);
    QFETCH(int, pressed);
    FamilyRig rig(lcd::Module::Mcp23017, 0x20, uint8_t(gpioa));
    auto *plate = dynamic_cast<lcd::Mcp23017Transport *>(rig.transport.get());
    QVERIFY(plate && plate->plate());
    QCOMPARE(plate->buttons(), pressed);
    // One register read: GPIOA's number written, then its byte read.
    QCOMPARE(rig.trace(), QString("12"));
}

void tst_Transports::anotherMcp23017WiringHasNoButtons()
{
    // RPLCD's layout on port B, the backlight on GPB7 lit high.
    backpack::Wiring bankB;
    std::string error;
    QVERIFY(backpack::readWiring("rs=9,rw=8,en=10,d4=11,d5=12,d6=13,d7=14,bl=15", 15, &bankB, &error));
    FamilyRig rig(lcd::Module::Mcp23017, 0x20, 0xFF, bankB);
    auto *expander = dynamic_cast<lcd::Mcp23017Transport *>(rig.transport.get());
    QVERIFY(!expander->plate());
    QCOMPARE(expander->buttons(), -EOPNOTSUPP);
    rig.lcd.init();
    // No pull-ups; port A all inputs, port B all outputs; then port B
    // alone, with the backlight on.
    QCOMPARE(rig.trace().left(15), QString("00 FF 00 13 80 "));
}

// The PCA9633 woken (MODE1's SLEEP cleared) and given its oscillator's
// time, each LED's PWM fully on and LEDOUT handing each LED to its PWM;
// the backlight switched with LEDOUT alone.
void tst_Transports::rgbModuleLightsItsLedDriver()
{
    auto bus = sim::BusBuilder().line(LINE).device(LINE, 0x3E, 0xFF).device(LINE, 0x62, 0xFF).build();
    lcd::NativeTransport transport(lcd::NativeTransport::Aip31068, LINE, 0x3E, 0x62);
    QVERIFY(transport.connected());
    lcd1602 lcd(&transport);
    lcd.init();
    QVERIFY2(QString::fromStdString(bus->trace(LINE, 0x62)).startsWith("00 00 [500] 02 FF 03 FF 04 FF 08 AA [5000]"),
             bus->trace(LINE, 0x62).c_str());
    QVERIFY(QString::fromStdString(bus->trace(LINE, 0x3E)).startsWith("[500] 00 30 [5000]"));
    bus->clearJournal();
    lcd.backlight(0);
    lcd.backlight(1);
    QCOMPARE(QString::fromStdString(bus->trace(LINE, 0x62)), QString("08 00 08 AA"));
    QCOMPARE(QString::fromStdString(bus->trace(LINE, 0x3E)), QString());
}

void tst_Transports::failedRegisterWritesAreNoted()
{
    FamilyRig rig(lcd::Module::Aip31068, 0x3E);
    rig.lcd.init();
    rig.bus->failTransfers(LINE, EIO);
    rig.lcd.data4('A');
    QCOMPARE(rig.lcd.get_wireerror(), EIO);
    // The next text brings the controller up again first: init's Function
    // Sets, now that the transfers go through.
    rig.bus->restoreTransfers(LINE);
    rig.mark();
    rig.lcd.print("B");
    QVERIFY2(rig.trace().startsWith("00 30 [5000] 00 30 [150]"), qPrintable(rig.trace()));
    QVERIFY(rig.trace().endsWith("00 80 [50] 40 42 [50]"));
    QCOMPARE(rig.lcd.get_wireerror(), 0);
}

void tst_Transports::moduleNamesAndAddresses()
{
    QCOMPARE(QString::fromStdString(lcd::moduleNames()), QString("pcf8574, mcp23008, mcp23017, aip31068, st7032"));
    for (lcd::Module kind : {lcd::Module::Pcf8574, lcd::Module::Mcp23008, lcd::Module::Mcp23017,
                             lcd::Module::Aip31068, lcd::Module::St7032}) {
        lcd::Module back = lcd::Module::Pcf8574;
        QVERIFY(lcd::moduleKind(lcd::moduleName(kind), &back));
        QCOMPARE(back, kind);
    }
    lcd::Module kind = lcd::Module::St7032;
    QVERIFY(!lcd::moduleKind("PCF8574", &kind));
    QVERIFY(!lcd::moduleKind("hd44780", &kind));
    QCOMPARE(kind, lcd::Module::St7032);
    QCOMPARE(lcd::firstAddress(lcd::Module::Mcp23017), 0x20);
    QCOMPARE(lcd::lastAddress(lcd::Module::Mcp23008), 0x27);
    QCOMPARE(lcd::firstAddress(lcd::Module::St7032), 0x3E);
    QCOMPARE(lcd::lastAddress(lcd::Module::Aip31068), 0x3E);

    // A native controller that is not there: the expander's messages.
    StdoutCapture out;
    auto missing = lcd::openModule(lcd::Module::Aip31068, 9, 0x3E, backpack::COMMON_WIRING);
    QVERIFY(!missing->connected());
    QCOMPARE(out.text(), QByteArray("Couldn't open /dev/i2c-9.\n"));
}

void tst_Transports::wiringNotationOnEachExpander_data()
{
    QTest::addColumn<int>("highest");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("notation");
    QTest::addColumn<QString>("error");
    QTest::newRow("the MCP23008's own") << 7 << "rs=1,rw=0,en=2,bl=7,d4=3,d5=4,d6=5,d7=6"
                                        << "rs=1,rw=0,en=2,bl=7,d4=3,d5=4,d6=5,d7=6" << "";
    QTest::newRow("the plate's, upper case, with blanks")
        << 15 << " RS=15, RW=14 ,EN=13,BL=8,D4=12,D5=11,D6=10,D7=9"
        << "rs=15,rw=14,en=13,bl=8,d4=12,d5=11,d6=10,d7=9" << "";
    QTest::newRow("pin 8 on an 8-pin expander") << 7 << "rs=8,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7" << ""
                                                << "bad wiring 'rs=8,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7': pin 8 of rs "
                                                   "is not one of 0 to 7";
    QTest::newRow("pin 16 on the MCP23017") << 15 << "rs=16" << ""
                                            << "bad wiring 'rs=16': pin 16 of rs is not one of 0 to 15";
    QTest::newRow("a huge pin") << 15 << "rs=99999999999999999999" << ""
                                << "bad wiring 'rs=99999999999999999999': pin 99999999999999999999 of rs is not one "
                                   "of 0 to 15";
    QTest::newRow("a line missing, the usage with the range")
        << 15 << "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6" << ""
        << "bad wiring 'rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6': d7 is missing; give every one of rs, rw, en, bl, d4, "
           "d5, d6, d7 once with its pin 0 to 15, as rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    QTest::newRow("an empty item") << 7 << "rs=0,,rw=1" << ""
                                   << "bad wiring 'rs=0,,rw=1' at '': give every one of rs, rw, en, bl, d4, d5, d6, d7 "
                                      "once with its pin 0 to 7, as rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
}

void tst_Transports::wiringNotationOnEachExpander()
{
    QFETCH(int, highest);
    QFETCH(QString, text);
    QFETCH(QString, notation);
    QFETCH(QString, error);
    backpack::Wiring wiring = backpack::COMMON_WIRING;
    std::string problem;
    const bool valid = backpack::readWiring(text.toStdString(), highest, &wiring, &problem);
    QCOMPARE(QString::fromStdString(problem), error);
    QCOMPARE(valid, error.isEmpty());
    QCOMPARE(QString::fromStdString(backpack::notation(wiring)),
             valid ? notation : QString::fromStdString(backpack::notation(backpack::COMMON_WIRING)));
}

QTEST_GUILESS_MAIN(tst_Transports)
#include "tst_transports.moc"
