// SPDX-License-Identifier: MIT
// The simulator's models of the other module families, driven byte by byte
// as an I2C adapter hands them messages: the MCP23008 and MCP23017
// registers and what their pins make the display show, the controllers that
// take control bytes, and the LED driver of the RGB modules.
#include "sim/modules.h"

#include <QtTest>

#include <initializer_list>
#include <vector>

namespace {

constexpr sim::Nanos MS = 1000000;
// A byte and its acknowledge on a 100 kHz wire.
constexpr sim::Nanos BYTE_TIME = 90000;

// One write message of the bytes, from time t on, each byte at its time on the wire.
void writeMessage(sim::Device &d, std::initializer_list<int> bytes, sim::Nanos t)
{
    d.start(false, t);
    for (int b : bytes)
        d.sendByte(uint8_t(b), t += BYTE_TIME);
}

// A register address written, then `count` bytes read after a repeated START.
std::vector<int> readRegisters(sim::Device &d, int address, int count, sim::Nanos t)
{
    writeMessage(d, {address}, t);
    d.start(true, t);
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back(d.receiveByte(t));
    return bytes;
}

// Drives an HD44780 on an MCP230xx port as RPLCD and LCDd do: each nibble
// put on the data pins of the register `gpio`, then E high and low, a
// few milliseconds apart, more than any instruction takes.
struct PortDriver {
    sim::Mcp230xxModule &chip;
    int gpio;               // the register address of the port's GPIO
    sim::ExpanderLayout layout;
    int portShift;          // 8 for port B of an MCP23017
    int steady = 0;         // pins held as they are (backlight LEDs)
    sim::Nanos t = 100 * MS;

    int pins(bool rs, unsigned nibble, bool e) const
    {
        int p = steady;
        auto set = [&p](int pin) { if (pin >= 0) p |= 1 << pin; };
        if (rs)
            set(layout.wiring.rs);
        if (e)
            set(layout.wiring.en);
        for (int d = 0; d < 4; ++d)
            if (nibble & (1u << d))
                set(layout.wiring.data[d]);
        return (p >> portShift) & 0xFF;
    }
    void nibble(bool rs, unsigned n)
    {
        writeMessage(chip, {gpio, pins(rs, n, false)}, t += 5 * MS);
        writeMessage(chip, {gpio, pins(rs, n, true)}, t += 5 * MS);
        writeMessage(chip, {gpio, pins(rs, n, false)}, t += 5 * MS);
    }
    void byte(bool rs, int b)
    {
        nibble(rs, unsigned(b) >> 4);
        nibble(rs, unsigned(b) & 0xF);
    }
    void init()
    {
        for (unsigned n : {0x3u, 0x3u, 0x3u, 0x2u})
            nibble(false, n);
        for (int instruction : {0x28, 0x0C, 0x01, 0x06})
            byte(false, instruction);
    }
    void text(const char *s)
    {
        for (; *s; ++s)
            byte(true, *s);
    }
};

}  // namespace

class tst_ModuleModels : public QObject
{
    Q_OBJECT

private slots:
    void mcpRegistersStartAtTheirResetValues_data();
    void mcpRegistersStartAtTheirResetValues();
    void mcpSequentialAddressingWraps_data();
    void mcpSequentialAddressingWraps();
    void mcp23017BankOneMovesPortB();
    void mcpByteModeKeepsThePointer();
    void mcpUnimplementedAddressReadsZero();
    void mcpGpioWriteSetsTheLatchAndInputsInvert();
    void mcp23008BackpackShowsText_data();
    void mcp23008BackpackShowsText();
    void plateShowsTextAndColour();
    void plateButtonsReadLowWhenPressed();
    void plateButtonRaisesInterrupt();
    void mcpReadCycleGivesTheBusyFlag();
    void nativeControlBytesWriteInstructionsAndText_data();
    void nativeControlBytesWriteInstructionsAndText();
    void nativeIsWriteOnly();
    void nativeEarlyWriteAfterClearIsFlagged_data();
    void nativeEarlyWriteAfterClearIsFlagged();
    void st7032ExtendedInstructions();
    void pca9633StartsAsleepAndDark();
    void pca9633AutoIncrement_data();
    void pca9633AutoIncrement();
    void rgbModuleColourFromItsLedDriver();
    void pcf8574WithoutFourBitFunctionSetEndsInTwoLines();
};

void tst_ModuleModels::mcpRegistersStartAtTheirResetValues_data()
{
    QTest::addColumn<int>("ports");
    QTest::addColumn<QVector<int>>("registers");    // from address 0x00 on, GPIO left out (-1)
    QTest::newRow("MCP23008") << 1 << QVector<int>{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0};
    QTest::newRow("MCP23017, bank 0") << 2
                                      << QVector<int>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, -1, -1, 0, 0};
}

void tst_ModuleModels::mcpRegistersStartAtTheirResetValues()
{
    QFETCH(int, ports);
    QFETCH(QVector<int>, registers);
    sim::Mcp230xxModule chip(ports, ports == 1 ? sim::mcp23008Backpack() : sim::rgbPlate());
    const std::vector<int> read = readRegisters(chip, 0x00, registers.size(), MS);
    for (int a = 0; a < registers.size(); ++a)
        if (registers[a] >= 0)
            QCOMPARE(read[std::size_t(a)], registers[a]);
}

void tst_ModuleModels::mcpSequentialAddressingWraps_data()
{
    QTest::addColumn<int>("ports");
    QTest::addColumn<int>("last");      // the last register's address
    QTest::newRow("MCP23008: OLAT 0x0A, then IODIR") << 1 << 0x0A;
    QTest::newRow("MCP23017: OLATB 0x15, then IODIRA") << 2 << 0x15;
}

void tst_ModuleModels::mcpSequentialAddressingWraps()
{
    QFETCH(int, ports);
    QFETCH(int, last);
    sim::Mcp230xxModule chip(ports, ports == 1 ? sim::mcp23008Backpack() : sim::rgbPlate());
    // GPINTEN(A), then the next two registers, in one message.
    writeMessage(chip, {0x02 * ports, 0x11, 0x22, 0x33}, MS);
    const std::vector<int> back = readRegisters(chip, 0x02 * ports, 3, 2 * MS);
    QCOMPARE(back, (std::vector<int>{0x11, 0x22, 0x33}));
    // Past the last register the pointer goes back to IODIR(A), 0xFF.
    const std::vector<int> wrapped = readRegisters(chip, last, 2, 3 * MS);
    QCOMPARE(wrapped[1], 0xFF);
}

void tst_ModuleModels::mcp23017BankOneMovesPortB()
{
    sim::Mcp230xxModule chip(2, sim::rgbPlate());
    writeMessage(chip, {0x0A, 0x80}, MS);                       // IOCON.BANK in bank 0's map
    QCOMPARE(readRegisters(chip, 0x05, 1, 2 * MS)[0], 0x80);    // IOCON at 0x05 now
    QCOMPARE(readRegisters(chip, 0x10, 1, 3 * MS)[0], 0xFF);    // IODIRB
    writeMessage(chip, {0x16, 0x5A}, 4 * MS);                   // GPPUB
    writeMessage(chip, {0x15, 0x00}, 5 * MS);                   // IOCON: back to bank 0
    QCOMPARE(readRegisters(chip, 0x0D, 1, 6 * MS)[0], 0x5A);    // GPPUB in bank 0
    QCOMPARE(readRegisters(chip, 0x0A, 1, 7 * MS)[0], 0x00);
}

void tst_ModuleModels::mcpByteModeKeepsThePointer()
{
    sim::Mcp230xxModule mcp8(1, sim::mcp23008Backpack());
    writeMessage(mcp8, {0x05, 0x20}, MS);                       // IOCON.SEQOP
    writeMessage(mcp8, {0x06, 0x01, 0x02, 0x03}, 2 * MS);       // GPPU three times
    QCOMPARE(readRegisters(mcp8, 0x06, 1, 3 * MS)[0], 0x03);
    QCOMPARE(readRegisters(mcp8, 0x03, 1, 4 * MS)[0], 0x00);    // DEFVAL untouched

    // MCP23017 in bank 0: the pointer toggles between a register's halves.
    sim::Mcp230xxModule mcp17(2, sim::rgbPlate());
    writeMessage(mcp17, {0x0A, 0x20}, MS);
    writeMessage(mcp17, {0x0C, 0x1F, 0x80, 0x0F}, 2 * MS);     // GPPUA, GPPUB, GPPUA
    QCOMPARE(readRegisters(mcp17, 0x0C, 2, 3 * MS), (std::vector<int>{0x0F, 0x80}));
}

void tst_ModuleModels::mcpUnimplementedAddressReadsZero()
{
    sim::Mcp230xxModule chip(1, sim::mcp23008Backpack());
    writeMessage(chip, {0x1F, 0x55}, MS);
    QCOMPARE(readRegisters(chip, 0x1F, 1, 2 * MS)[0], 0x00);
    writeMessage(chip, {0x07, 0xFF, 0xFF}, 3 * MS);             // INTF and INTCAP are read-only
    QCOMPARE(readRegisters(chip, 0x07, 2, 4 * MS), (std::vector<int>{0x00, 0x00}));
}

void tst_ModuleModels::mcpGpioWriteSetsTheLatchAndInputsInvert()
{
    // GP0 is not connected on the backpack.
    sim::Mcp230xxModule chip(1, sim::mcp23008Backpack());
    writeMessage(chip, {0x00, 0x01}, MS);           // GP1-GP7 outputs, GP0 input
    writeMessage(chip, {0x09, 0x80}, 2 * MS);       // GPIO: the backlight
    QCOMPARE(readRegisters(chip, 0x0A, 1, 3 * MS)[0], 0x80);    // OLAT
    QVERIFY(chip.backlight());
    QCOMPARE(readRegisters(chip, 0x09, 1, 4 * MS)[0], 0x80);    // GP0 floats: low
    writeMessage(chip, {0x06, 0x01}, 5 * MS);       // its pull-up
    QCOMPARE(readRegisters(chip, 0x09, 1, 6 * MS)[0], 0x81);
    writeMessage(chip, {0x01, 0x01}, 7 * MS);       // IPOL: GP0 read inverted
    QCOMPARE(readRegisters(chip, 0x09, 1, 8 * MS)[0], 0x80);
}

void tst_ModuleModels::mcp23008BackpackShowsText_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("16x2") << 16 << 2;
    QTest::newRow("20x4") << 20 << 4;
}

void tst_ModuleModels::mcp23008BackpackShowsText()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    sim::Mcp230xxModule chip(1, sim::mcp23008Backpack(), sim::Glass{columns, rows});
    // RPLCD's MCP23008 start: IODIR 0x00, then GPIO writes.
    writeMessage(chip, {0x00, 0x00}, MS);
    PortDriver driver{chip, 0x09, sim::mcp23008Backpack(), 0, 0x80};
    driver.init();
    driver.text("MCP23008");
    driver.byte(false, 0xC0);
    driver.text("second");
    QCOMPARE(QString::fromStdString(chip.row(0)).trimmed(), QString("MCP23008"));
    QCOMPARE(QString::fromStdString(chip.row(1)).trimmed(), QString("second"));
    QVERIFY(chip.backlight());
    QVERIFY(chip.controller().twoLines());
    QCOMPARE(chip.controller().busyViolations(), 0);
    QCOMPARE(chip.controller().strobeViolations(), 0);
    QCOMPARE(chip.wiring(), std::string("rs=1,en=2,bl=7,d4=3,d5=4,d6=5,d7=6"));
}

void tst_ModuleModels::plateShowsTextAndColour()
{
    sim::Mcp230xxModule plate(2, sim::rgbPlate());
    writeMessage(plate, {0x00, 0x1F, 0x00}, MS);        // IODIRA: buttons in; IODIRB: all out
    // Red and blue on (low), green off.
    writeMessage(plate, {0x12, 0x80}, 2 * MS);          // GPIOA: GPA6 red low, GPA7 green high
    PortDriver driver{plate, 0x13, sim::rgbPlate(), 8, 0};
    driver.init();
    driver.text("plate");
    QCOMPARE(QString::fromStdString(plate.row(0)).trimmed(), QString("plate"));
    QCOMPARE(plate.backlightColour(), 0xFF00FF);
    QVERIFY(plate.backlight());
    QCOMPARE(plate.controller().busyViolations(), 0);
    writeMessage(plate, {0x12, 0xC0}, driver.t += MS);
    writeMessage(plate, {0x13, 0x01}, driver.t += MS);  // GPB0: blue off
    QCOMPARE(plate.backlightColour(), 0x000000);
    QVERIFY(!plate.backlight());
}

void tst_ModuleModels::plateButtonsReadLowWhenPressed()
{
    sim::Mcp230xxModule plate(2, sim::rgbPlate());
    QCOMPARE(plate.buttonNames(), (std::vector<std::string>{"select", "right", "down", "up", "left"}));
    writeMessage(plate, {0x00, 0x1F}, MS);
    writeMessage(plate, {0x0C, 0x1F}, 2 * MS);          // GPPUA: the buttons' pull-ups
    QCOMPARE(readRegisters(plate, 0x12, 1, 3 * MS)[0] & 0x1F, 0x1F);
    plate.pressButton(3, true, 4 * MS);                 // up: GPA3
    QCOMPARE(readRegisters(plate, 0x12, 1, 5 * MS)[0] & 0x1F, 0x17);
    QCOMPARE(plate.buttonsPressed(), 0x08u);
    plate.pressButton(3, false, 6 * MS);
    QCOMPARE(readRegisters(plate, 0x12, 1, 7 * MS)[0] & 0x1F, 0x1F);
}

void tst_ModuleModels::plateButtonRaisesInterrupt()
{
    sim::Mcp230xxModule plate(2, sim::rgbPlate());
    writeMessage(plate, {0x0C, 0x1F}, MS);              // pull-ups
    writeMessage(plate, {0x04, 0x1F}, 2 * MS);          // GPINTENA
    plate.pressButton(0, true, 3 * MS);                 // select: GPA0
    QCOMPARE(readRegisters(plate, 0x0E, 1, 4 * MS)[0], 0x01);   // INTFA
    QCOMPARE(readRegisters(plate, 0x10, 1, 5 * MS)[0] & 0x1F, 0x1E);  // INTCAPA
    QCOMPARE(readRegisters(plate, 0x0E, 1, 6 * MS)[0], 0x00);   // cleared by the read
}

void tst_ModuleModels::mcpReadCycleGivesTheBusyFlag()
{
    // The plate has R/W: after a Clear Display the busy flag reads on DB7
    // (GPB1) while the data pins are inputs.
    sim::Mcp230xxModule plate(2, sim::rgbPlate());
    writeMessage(plate, {0x01, 0x00}, MS);
    PortDriver driver{plate, 0x13, sim::rgbPlate(), 8, 0};
    driver.init();
    const int rw = 1 << (14 - 8), en = 1 << (13 - 8);
    driver.byte(false, 0x01);                             // Clear Display: 1.52 ms
    writeMessage(plate, {0x01, 0x1E}, driver.t += 1000);  // IODIRB: D4-D7 (GPB4-GPB1) inputs
    writeMessage(plate, {0x13, rw}, driver.t += 1000);
    writeMessage(plate, {0x13, rw | en}, driver.t += 1000);
    const int gpiob = readRegisters(plate, 0x13, 1, driver.t += 1000)[0];
    QVERIFY2(gpiob & (1 << (9 - 8)), "DB7 (GPB1): busy");
    QCOMPARE(plate.pinConflicts(), 0);
}

void tst_ModuleModels::nativeControlBytesWriteInstructionsAndText_data()
{
    QTest::addColumn<int>("controller");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("AiP31068, 16x2") << int(sim::NativeController::Aip31068) << 16 << 2;
    QTest::newRow("ST7032, 20x4") << int(sim::NativeController::St7032) << 20 << 4;
}

void tst_ModuleModels::nativeControlBytesWriteInstructionsAndText()
{
    QFETCH(int, controller);
    QFETCH(int, columns);
    QFETCH(int, rows);
    sim::NativeModule lcd(sim::NativeController(controller), sim::Glass{columns, rows});
    sim::Nanos t = 50 * MS;
    // Co set: control, instruction, control, instruction...; Co clear: all data.
    writeMessage(lcd, {0x80, 0x38, 0x80, 0x0C}, t += MS);
    writeMessage(lcd, {0x00, 0x01}, t += MS);
    writeMessage(lcd, {0x00, 0x06}, t += 2 * MS);
    writeMessage(lcd, {0x40, 'n', 'a', 't', 'i', 'v', 'e'}, t += MS);
    writeMessage(lcd, {0x80, 0xC0, 0x40, '2'}, t += MS);
    QCOMPARE(QString::fromStdString(lcd.row(0)).trimmed(), QString("native"));
    QCOMPARE(QString::fromStdString(lcd.row(1)).trimmed(), QString("2"));
    QVERIFY(lcd.controller().displayOn());
    QCOMPARE(lcd.controller().busyViolations(), 0);
    QVERIFY(lcd.backlight());
}

void tst_ModuleModels::nativeIsWriteOnly()
{
    sim::NativeModule lcd(sim::NativeController::Aip31068);
    QVERIFY(lcd.acknowledges(false));
    QVERIFY(!lcd.acknowledges(true));
}

void tst_ModuleModels::nativeEarlyWriteAfterClearIsFlagged_data()
{
    QTest::addColumn<int>("controller");
    QTest::addColumn<qint64>("clearTime");     // the datasheet's execution time of Clear Display
    QTest::newRow("AiP31068: 1.52 ms") << int(sim::NativeController::Aip31068) << qint64(1520000);
    QTest::newRow("ST7032: 1.08 ms") << int(sim::NativeController::St7032) << qint64(1080000);
}

void tst_ModuleModels::nativeEarlyWriteAfterClearIsFlagged()
{
    QFETCH(int, controller);
    QFETCH(qint64, clearTime);
    sim::NativeModule lcd{sim::NativeController(controller)};
    const sim::Nanos t = 50 * MS;
    writeMessage(lcd, {0x00, 0x01}, t);
    writeMessage(lcd, {0x40, 'A'}, t + clearTime - 1000);
    QCOMPARE(lcd.controller().busyViolations(), 1);
    writeMessage(lcd, {0x00, 0x01}, t + 10 * MS);
    writeMessage(lcd, {0x40, 'B'}, t + 10 * MS + clearTime);
    QCOMPARE(lcd.controller().busyViolations(), 1);
}

void tst_ModuleModels::st7032ExtendedInstructions()
{
    sim::NativeModule lcd(sim::NativeController::St7032);
    sim::Nanos t = 50 * MS;
    // The usual start: table 1, bias and oscillator, contrast, power, follower.
    for (int instruction : {0x39, 0x14, 0x78, 0x5E, 0x6C})
        writeMessage(lcd, {0x00, instruction}, t += MS);
    QVERIFY(lcd.extendedInstructions());
    QCOMPARE(lcd.oscillator(), uint8_t(0x04));
    QCOMPARE(lcd.contrast(), 0x28);
    QVERIFY(lcd.iconsOn());
    QVERIFY(lcd.boosterOn());
    QVERIFY(lcd.followerOn());
    // Icon RAM from address 2, then back to DDRAM.
    writeMessage(lcd, {0x80, 0x42, 0x40, 0x1F, 0x15}, t += MS);
    QCOMPARE(lcd.iconRam(2), uint8_t(0x1F));
    QCOMPARE(lcd.iconRam(3), uint8_t(0x15));
    for (int instruction : {0x38, 0x0C, 0x80})
        writeMessage(lcd, {0x00, instruction}, t += MS);
    QVERIFY(!lcd.extendedInstructions());
    writeMessage(lcd, {0x40, 'S', 'T'}, t += MS);
    QCOMPARE(QString::fromStdString(lcd.row(0)).trimmed(), QString("ST"));
    // In table 0, 0x40 is Set CGRAM Address again.
    writeMessage(lcd, {0x00, 0x40}, t += MS);
    QVERIFY(lcd.controller().addressingCgram());
    QCOMPARE(lcd.controller().busyViolations(), 0);
}

void tst_ModuleModels::pca9633StartsAsleepAndDark()
{
    sim::Pca9633 leds;
    QCOMPARE(leds.registerAt(0x00), uint8_t(0x11));
    QCOMPARE(leds.registerAt(0x06), uint8_t(0xFF));
    QCOMPARE(leds.registerAt(0x08), uint8_t(0x00));
    QCOMPARE(leds.colour(), 0x000000);
    // PWM set, LEDs on PWM, still asleep: dark.
    leds.start(false);
    for (int b : {0x82, 0x10, 0x20, 0x30})
        leds.sendByte(uint8_t(b));
    leds.start(false);
    for (int b : {0x08, 0xAA})
        leds.sendByte(uint8_t(b));
    QCOMPARE(leds.colour(), 0x000000);
    leds.start(false);
    for (int b : {0x00, 0x00})
        leds.sendByte(uint8_t(b));       // MODE1: awake
    QCOMPARE(leds.colour(), 0x302010);
}

void tst_ModuleModels::pca9633AutoIncrement_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<QVector<int>>("written");      // registers written by five bytes, in order
    QTest::newRow("none: PWM0 five times") << 0x02 << QVector<int>{2, 2, 2, 2, 2};
    QTest::newRow("all registers, over ALLCALLADR") << 0x8B << QVector<int>{11, 12, 0, 1, 2};
    QTest::newRow("brightness: PWM3 then PWM0") << 0xA4 << QVector<int>{4, 5, 2, 3, 4};
    QTest::newRow("global: GRPPWM, GRPFREQ") << 0xC6 << QVector<int>{6, 7, 6, 7, 6};
    QTest::newRow("brightness and global") << 0xE6 << QVector<int>{6, 7, 2, 3, 4};
}

void tst_ModuleModels::pca9633AutoIncrement()
{
    QFETCH(int, control);
    QFETCH(QVector<int>, written);
    sim::Pca9633 leds;
    leds.start(false);
    leds.sendByte(uint8_t(control));
    for (int i = 0; i < written.size(); ++i)
        leds.sendByte(uint8_t(0x40 + i));
    // The last byte written to each register is the one it holds.
    for (int i = 0; i < written.size(); ++i) {
        const int r = written[i];
        if (written.lastIndexOf(r) == i && r != 0)
            QCOMPARE(int(leds.registerAt(r)), 0x40 + i);
    }
}

void tst_ModuleModels::rgbModuleColourFromItsLedDriver()
{
    sim::NativeModule lcd(sim::NativeController::Aip31068, sim::Glass(), sim::RomCode::A00, true);
    sim::LedDriverPort port(&lcd);
    QVERIFY(!lcd.backlight());
    QCOMPARE(lcd.backlightColour(), 0);
    // As the RGB modules' libraries start it: awake, LEDs on PWM, then
    // red, green and blue.
    writeMessage(port, {0x00, 0x00}, MS);
    writeMessage(port, {0x08, 0xFF}, 2 * MS);
    writeMessage(port, {0x01, 0x20}, 3 * MS);
    writeMessage(port, {0x04, 0x12}, 4 * MS);
    writeMessage(port, {0x03, 0x34}, 5 * MS);
    writeMessage(port, {0x02, 0x56}, 6 * MS);
    QCOMPARE(lcd.backlightColour(), 0x123456);
    QVERIFY(lcd.backlight());
}

void tst_ModuleModels::pcf8574WithoutFourBitFunctionSetEndsInTwoLines()
{
    // A driver that sends the three 8-bit Function Sets and the one that
    // selects 4 bits, and never the 4-bit Function Set after it: DB0 to
    // DB3 are open on the backpack and read high, so that the last nibble,
    // 0x2, is taken whole as 0x2F: 4-bit, two lines, as on a real module.
    sim::Lcd1602Module module;
    sim::Nanos t = 50 * MS;
    for (unsigned nibble : {0x3u, 0x3u, 0x3u, 0x2u}) {
        const backpack::Wiring &w = backpack::COMMON_WIRING;
        const int data = backpack::dataPins(w, nibble) | backpack::pin(w.backlight);
        writeMessage(module, {data, data | backpack::pin(w.en), data}, t += 5 * MS);
    }
    QVERIFY(!module.controller().eightBit());
    QVERIFY(module.controller().twoLines());
    QCOMPARE(module.controller().operations().back().value, uint8_t(0x2F));
    QCOMPARE(module.controller().busyViolations(), 0);
}

QTEST_GUILESS_MAIN(tst_ModuleModels)
#include "tst_modulemodels.moc"
