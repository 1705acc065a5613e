// SPDX-License-Identifier: MIT
// The character display driver on the simulated bus: the exact expander
// bytes and sleeps of each operation, and what the modelled display shows.
#include "commonpins.h"
#include "displayrig.h"
#include "notation.h"
#include "stdoutcapture.h"

#include "lcd/backpack.h"
#include "lcd/hd44780.h"

#include <QtTest>

#include <functional>
#include <map>

Q_DECLARE_METATYPE(sim::Backpack)

namespace {

constexpr int LINE = Rig::LINE;
constexpr int ADDRESS = Rig::ADDRESS;

const char *INIT_TRACE =
    "08 08 38 38 [3] 3C [5] 38 [5000] 38 38 38 [3] 3C [5] 38 [150] 38 38 38 [3] 3C [5] 38 [50] "
    "38 28 28 [3] 2C [5] 28 [50] 28 28 28 28 28 [3] 2C [5] 28 28 88 88 [3] 8C [5] 88 [50] "
    "88 88 88 08 08 [3] 0C [5] 08 08 88 88 [3] 8C [5] 88 [50] 88 88 88 08 08 [3] 0C [5] 08 08 "
    "18 18 [3] 1C [5] 18 [5000] 18 18 18 08 08 [3] 0C [5] 08 08 68 68 [3] 6C [5] 68 [50]";

// The rows of a test that the driver passes in both wirings sold, each on
// a module wired alike: the bytes it must send in the common wiring (RS
// 0x01, R/W 0x02, E 0x04, the backlight 0x08, D4 to D7 on 0x10 to 0x80)
// and in the data-low one (RS 0x40, R/W 0x20, E 0x10, the backlight 0x80,
// D4 to D7 on 0x01 to 0x08).
void wiringRows(const QString &common, const QString &dataLow)
{
    QTest::addColumn<sim::Backpack>("board");
    QTest::addColumn<QString>("trace");
    QTest::newRow("common wiring") << sim::Backpack() << common;
    sim::Backpack board;
    board.wiring = backpack::DATA_LOW_WIRING;
    QTest::newRow("data-low wiring") << board << dataLow;
}

sim::Backpack rowBoard()
{
    QFETCH(sim::Backpack, board);
    return board;
}

// A rig whose module and driver are wired as the row of wiringRows()
// says, the display brought up by init() and the trace marked after it.
struct WiredRig : Rig {
    WiredRig() : Rig(Rig::NoWindow, 0, sim::RomCode::A00, rowBoard())
    {
        lcd.init();
        mark();
    }
};

}  // namespace

class tst_Lcd1602 : public QObject
{
    Q_OBJECT

private slots:
    void initSendsTheInitialisationSequence();
    void characterAfterInit_data();
    void characterAfterInit();
    void instructionBytes_data();
    void instructionBytes();
    void print_data();
    void print();
    void failingBusRepeatsTheBringUp();
    void oneFailedTransferBringsUpOnce_data();
    void oneFailedTransferBringsUpOnce();
    void readsTheControllerThroughTheBackpack_data();
    void readsTheControllerThroughTheBackpack();
    void failedReadKeepsTheNibblesInStep();
    void backlightSwitchesItsPin_data();
    void backlightSwitchesItsPin();
};

void tst_Lcd1602::initSendsTheInitialisationSequence()
{
    Rig rig;
    StdoutCapture out;
    QCOMPARE(rig.lcd.init(), 0);
    QCOMPARE(rig.trace(), QString(INIT_TRACE));
    QCOMPARE(int(rig.bus->sent(LINE, ADDRESS).size()), 69);
    QCOMPARE(out.text(), QByteArray());

    const sim::Lcd1602Module module = rig.display();
    const sim::Hd44780 &lcd = module.controller();
    QVERIFY(!lcd.eightBit());
    QVERIFY(lcd.twoLines());
    QVERIFY(!lcd.font5x10());
    QVERIFY(!lcd.displayOn());
    QVERIFY(lcd.increment());
    QVERIFY(!lcd.shiftOnEntry());
    QCOMPARE(lcd.addressCounter(), 0);
    QVERIFY(module.backlight());
    QCOMPARE(lcd.busyViolations(), 0);
    QCOMPARE(rig.executed(), QString("I3F I3F I3F I2F I28 I08 I01 I06"));
}

void tst_Lcd1602::characterAfterInit_data()
{
    wiringRows("69 69 69 49 49 [3] 4D [5] 49 49 19 19 [3] 1D [5] 19 [50]",
               "C6 C6 C6 C4 C4 [3] D4 [5] C4 C4 C1 C1 [3] D1 [5] C1 [50]");
}

void tst_Lcd1602::characterAfterInit()
{
    QFETCH(QString, trace);
    WiredRig rig;
    rig.lcd.data4(0x41);
    QCOMPARE(rig.trace(), trace);
    rig.lcd.displaycontrol(hd44780::DISPLAY_ON, 0, 0);
    QCOMPARE(rig.display().row(0), std::string("A               "));
}

void tst_Lcd1602::instructionBytes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("sleep");

    QTest::newRow("clear") << "clear" << 0x01 << 5000;
    QTest::newRow("returnhome") << "returnhome" << 0x02 << 5000;
    QTest::newRow("inputset advancing") << "inputset 2 0" << 0x06 << 50;
    QTest::newRow("inputset ORs flags unchecked") << "inputset 3 8" << 0x0F << 50;
    QTest::newRow("display on, cursor, blink") << "displaycontrol 4 2 1" << 0x0F << 50;
    QTest::newRow("blink bit with display off") << "displaycontrol 1 0 0" << 0x09 << 50;
    QTest::newRow("display shift left") << "shift 8 0" << 0x18 << 50;
    QTest::newRow("display shift right") << "shift 8 4" << 0x1C << 50;
    QTest::newRow("functionset 4-bit two lines") << "functionset 0 8 0" << 0x28 << 50;
    QTest::newRow("cgramaddress masks to six bits") << "cgramaddress 133" << 0x45 << 50;
    QTest::newRow("ddramaddress row 0 column 6") << "ddramaddress 6" << 0x86 << 50;
    QTest::newRow("ddramaddress row 1") << "ddramaddress 64" << 0xC0 << 50;
    QTest::newRow("ddramaddress keeps seven bits") << "ddramaddress 261" << 0x85 << 50;
}

void tst_Lcd1602::instructionBytes()
{
    QFETCH(QString, call);
    QFETCH(int, byte);
    QFETCH(int, sleep);

    Rig rig;
    rig.lcd.init();
    rig.mark();
    QStringList words = call.split(' ');
    auto arg = [&](int i) { return words.value(i).toInt(); };
    const std::map<QString, std::function<void()>> calls = {
        {"clear", [&] { rig.lcd.clear(); }},
        {"returnhome", [&] { rig.lcd.returnhome(); }},
        {"inputset", [&] { rig.lcd.inputset(arg(1), arg(2)); }},
        {"displaycontrol", [&] { rig.lcd.displaycontrol(arg(1), arg(2), arg(3)); }},
        {"shift", [&] { rig.lcd.shift(arg(1), arg(2)); }},
        {"functionset", [&] { rig.lcd.functionset(arg(1), arg(2), arg(3)); }},
        {"cgramaddress", [&] { rig.lcd.cgramaddress(arg(1)); }},
        {"ddramaddress", [&] { rig.lcd.ddramaddress(arg(1)); }},
    };
    calls.at(words[0])();

    // Twelve writes: RS low, EN low, then each nibble set up, EN pulsed
    // high for 5 us after 3 us, EN low; the execution wait last.
    // The pins stand as init left them: the low nibble of Entry Mode Set and
    // the backlight, RS low.
    using namespace commonpins;
    const int before = (0x06 << DATA_SHIFT) | BACKLIGHT;
    int hi = (byte >> 4) << DATA_SHIFT, lo = (byte & 0x0F) << DATA_SHIFT, keep = before & ~DATA_MASK;
    QString expected = QString("%1 %1 %1 %2 %2 [3] %3 [5] %2 %2 %4 %4 [3] %5 [5] %4 [%6]")
                           .arg(hex(before), hex(hi | keep), hex(hi | keep | EN), hex(lo | keep), hex(lo | keep | EN))
                           .arg(sleep);
    QCOMPARE(rig.trace(), expected);
    QCOMPARE(rig.executed(), instruction(byte));
}

void tst_Lcd1602::print_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("operations");
    QTest::addColumn<QByteArray>("row0");
    QTest::addColumn<QByteArray>("row1");
    QTest::addColumn<int>("address");

    QByteArray fifty;
    for (int i = 0; i < 50; ++i)
        fifty += char('a' + i % 26);

    QTest::newRow("empty text clears only") << QByteArray() << "I01 I80" << QByteArray() << QByteArray() << 0x00;
    QTest::newRow("one row") << QByteArray("HELLO") << "I01 I80 'HELLO'" << QByteArray("HELLO") << QByteArray() << 0x05;
    QTest::newRow("two rows") << QByteArray("AB\nCD") << "I01 I80 'AB' IC0 'CD'" << QByteArray("AB") << QByteArray("CD") << 0x42;
    QTest::newRow("lone newline") << QByteArray("\n") << "I01 I80 IC0" << QByteArray() << QByteArray() << 0x40;
    QTest::newRow("row cut after 40 bytes")
        << fifty << "I01 I80 '" + QString(fifty.left(40)) + "'" << fifty.left(16) << QByteArray() << 0x40;
    QTest::newRow("second newline is a character")
        << QByteArray("A\nB\nC") << "I01 I80 'A' IC0 'B' D0A 'C'" << QByteArray("A") << QByteArray("B\nC") << 0x43;
    QTest::newRow("zero byte ends a row")
        << QByteArray("ABC\0DE\nXY", 9) << "I01 I80 'ABC' IC0 'XY'" << QByteArray("ABC") << QByteArray("XY") << 0x42;
    QTest::newRow("bytes go out unchanged")
        << QByteArray("\xc3\x9f") << "I01 I80 DC3 D9F" << QByteArray("\xc3\x9f") << QByteArray() << 0x02;
}

void tst_Lcd1602::print()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, operations);
    QFETCH(QByteArray, row0);
    QFETCH(QByteArray, row1);
    QFETCH(int, address);

    Rig rig;
    rig.lcd.init();
    rig.lcd.displaycontrol(hd44780::DISPLAY_ON, 0, 0);
    rig.mark();
    rig.lcd.print(text.toStdString());

    const sim::Lcd1602Module module = rig.display();
    QCOMPARE(rig.executed(), operations);
    QCOMPARE(QByteArray::fromStdString(module.row(0)), row0.leftJustified(16, ' '));
    QCOMPARE(QByteArray::fromStdString(module.row(1)), row1.leftJustified(16, ' '));
    QCOMPARE(module.controller().addressCounter(), address);
    QCOMPARE(module.controller().busyViolations(), 0);
}

// On a bus whose writes all fail, each text or cursor operation first sends
// the init sequence and the display control again, in case the controller
// missed a nibble, and then what the display showed where the operation
// does not replace it: the text last printed and the address last set;
// nothing is printed. Once the bus works, the next such operation brings
// the display back.
void tst_Lcd1602::failingBusRepeatsTheBringUp()
{
    using namespace hd44780;
    auto bringUp = [](Rig &rig) {
        rig.lcd.init();
        rig.lcd.displaycontrol(DISPLAY_ON, CURSOR_ON, BLINK_ON);
    };
    // What the operation that follows finds shown, written again on a bus
    // that works as the driver writes it.
    auto text = [](Rig &rig) {
        rig.lcd.ddramaddress(0);
        rig.lcd.data4('A');
        rig.lcd.data4('B');
        rig.lcd.ddramaddress(LINE2_ADDRESS);
        rig.lcd.data4('C');
        rig.lcd.data4('D');
    };
    auto textAndCursor = [text](Rig &rig) {
        text(rig);
        rig.lcd.ddramaddress(LINE2_ADDRESS + 1);
    };
    // And the display shift that the earlier shifts add up to: one to the left.
    auto textCursorAndShift = [textAndCursor](Rig &rig) {
        textAndCursor(rig);
        rig.lcd.shift(SHIFT_DISPLAY, 0);
    };
    auto nothing = [](Rig &) {};
    const std::vector<std::pair<std::function<void(Rig &)>, std::function<void(Rig &)>>> operations = {
        {nothing, [](Rig &rig) { rig.lcd.print("AB\nCD"); }},
        {text, [](Rig &rig) { rig.lcd.ddramaddress(LINE2_ADDRESS + 1); }},
        {textAndCursor, [](Rig &rig) { rig.lcd.shift(SHIFT_DISPLAY, 0); }},
        {textCursorAndShift, [](Rig &rig) { rig.lcd.shift(SHIFT_DISPLAY, SHIFT_RIGHT); }},
        {textAndCursor, [](Rig &rig) { rig.lcd.returnhome(); }},
        {nothing, [](Rig &rig) { rig.lcd.clear(); }},
    };

    Rig failing(Rig::NoWindow, EIO);
    StdoutCapture out;
    bringUp(failing);
    for (const auto &operation : operations)
        operation.second(failing);
    QCOMPARE(out.text(), QByteArray());
    QVERIFY(failing.bus->sent(LINE, ADDRESS).empty());

    Rig working;
    bringUp(working);
    for (const auto &operation : operations) {
        bringUp(working);
        operation.first(working);
        operation.second(working);
    }
    QCOMPARE(failing.trace(), working.trace());

    // The bus works again: the first operation brings the display back.
    failing.bus->restoreTransfers(LINE);
    failing.mark();
    failing.lcd.print("AB\nCD");
    QCOMPARE(failing.executed(), QString("I3F I3F I3F I2F I28 I08 I01 I06 I0F I01 I80 'AB' IC0 'CD'"));
    failing.mark();
    failing.lcd.ddramaddress(1);
    QCOMPARE(failing.executed(), QString("I81"));
    const sim::Lcd1602Module module = failing.display();
    QVERIFY(module.controller().displayOn() && module.controller().cursorOn() && module.controller().blinkOn());
    QCOMPARE(module.row(0), std::string("AB              "));
    QCOMPARE(module.row(1), std::string("CD              "));
}

// A transfer that fails once leaves a mark that only the next text or
// cursor operation acts on, with the display control last set; init's own
// display-off does not count as the caller's.
void tst_Lcd1602::oneFailedTransferBringsUpOnce_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("executed");

    QTest::newRow("print") << "print" << "I01 I80 'X'";
    QTest::newRow("ddramaddress") << "ddramaddress" << "I85";
    QTest::newRow("returnhome") << "returnhome" << "I02";
    QTest::newRow("clear") << "clear" << "I01";
    QTest::newRow("shift") << "shift" << "I18";
}

void tst_Lcd1602::oneFailedTransferBringsUpOnce()
{
    QFETCH(QString, operation);
    QFETCH(QString, executed);
    using namespace hd44780;
    const std::map<QString, std::function<void(lcd1602 &)>> calls = {
        {"print", [](lcd1602 &lcd) { lcd.print("X"); }},
        {"ddramaddress", [](lcd1602 &lcd) { lcd.ddramaddress(5); }},
        {"returnhome", [](lcd1602 &lcd) { lcd.returnhome(); }},
        {"clear", [](lcd1602 &lcd) { lcd.clear(); }},
        {"shift", [](lcd1602 &lcd) { lcd.shift(SHIFT_DISPLAY, 0); }},
    };

    Rig rig;
    rig.lcd.init();
    rig.lcd.displaycontrol(DISPLAY_ON, 0, BLINK_ON);
    // The data write of the first nibble of a character is lost: the
    // controller latches the nibble before it, and stores 'a' for 'A'.
    rig.bus->failTransfersBetween(LINE, 3, 3);
    rig.lcd.data4('A');
    // Operations that do not bring the display back: the mark stays.
    rig.lcd.inputset(ENTRY_INC, 0);
    rig.lcd.data4('B');
    rig.mark();
    calls.at(operation)(rig.lcd);
    // In step in 4-bit mode, the controller takes init's first two 0x3
    // nibbles as one 8-bit Function Set.
    QCOMPARE(rig.executed(), "I33 I3F I2F I28 I08 I01 I06 I0D " + executed);
    rig.mark();
    calls.at(operation)(rig.lcd);
    QCOMPARE(rig.executed(), executed);
    QVERIFY(!rig.display().controller().awaitingLowNibble());
    QCOMPARE(rig.display().controller().busyViolations(), 0);
}

void tst_Lcd1602::readsTheControllerThroughTheBackpack_data()
{
    // R/W and the data pins high with E low, two strobes of E with the
    // pins read while it is high, then R/W low again.
    wiringRows("FA FE [5] FA FE [5] FA F8", "AF BF [5] AF BF [5] AF 8F");
}

// The busy flag and the address counter, and the byte at the address,
// read back as the controller holds them, the data pins written high
// before each read cycle.
void tst_Lcd1602::readsTheControllerThroughTheBackpack()
{
    QFETCH(QString, trace);
    WiredRig rig;
    rig.lcd.data4('H');
    rig.lcd.data4('I');
    rig.mark();
    QCOMPARE(rig.lcd.read4(0), 0x02);
    QCOMPARE(rig.trace(), trace);
    rig.lcd.ddramaddress(1);
    QCOMPARE(rig.lcd.read4(1), int('I'));
    hd44780::delay(50);
    QCOMPARE(rig.lcd.read4(0), 0x02);       // the read stepped the counter

    const sim::Lcd1602Module module = rig.display();
    QCOMPARE(module.pinConflicts(), 0);
    QCOMPARE(module.controller().busyViolations(), 0);
    QCOMPARE(module.controller().strobeViolations(), 0);
    QCOMPARE(rig.lcd.get_wireerror(), 0);
}

// A read of the pins that fails gives its errno, and the read cycle still
// takes both strobes: the next byte read is whole.
void tst_Lcd1602::failedReadKeepsTheNibblesInStep()
{
    Rig rig;
    rig.lcd.init();
    rig.lcd.data4('H');
    rig.lcd.ddramaddress(0);
    // The transfers of a read: the set-up write, E high, the read, ...
    rig.bus->failTransfersBetween(LINE, 2, 2);
    QCOMPARE(rig.lcd.read4(1), -EIO);
    hd44780::delay(50);
    QCOMPARE(rig.lcd.read4(0), 0x01);
    QCOMPARE(rig.lcd.get_wireerror(), 0);      // the writes went through

    rig.bus->failTransfers(LINE, EIO);
    QCOMPARE(rig.lcd.read4(0), -EIO);
    QCOMPARE(rig.lcd.get_wireerror(), EIO);
}

void tst_Lcd1602::backlightSwitchesItsPin_data()
{
    wiringRows("60 68", "06 86");
}

void tst_Lcd1602::backlightSwitchesItsPin()
{
    QFETCH(QString, trace);
    WiredRig rig;
    rig.lcd.backlight(0);
    QVERIFY(!rig.display().backlight());
    rig.lcd.backlight(1);
    QVERIFY(rig.display().backlight());
    QCOMPARE(rig.trace(), trace);
}

QTEST_GUILESS_MAIN(tst_Lcd1602)
#include "tst_lcd1602.moc"
