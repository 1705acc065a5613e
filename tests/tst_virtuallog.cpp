// SPDX-License-Identifier: MIT
// The virtual display window's log on a simulated bus: the driver's stream
// decoded instruction by instruction, characters and reads, busy transfers
// marked, and what the log says of what it dropped.
#include "instructionlog.h"
#include "lcdwidget.h"
#include "operationtext.h"
#include "windowrig.h"

#include <QtTest>
#include <QLabel>
#include <QTextBlock>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Lets an Operation travel in a QVariant, which the op column of decodedReads needs for addColumn
// and QFETCH. The macro specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(sim::Hd44780::Operation)

namespace {

// "init print:AB": the initialisation's nine operations, then Clear,
// Set DDRAM address, 'A' and 'B'.
constexpr int INIT_PRINT_AB = 13;

}  // namespace

// Tests at two levels. Some build an Operation, or drive a bare controller, and check the text
// made from it; the others play steps on the module of the window that WindowRig holds, and read
// the log back from the window. A wrong line in the first kind points to the decoding, one in the
// second alone to the way from the bus to the log.
class tst_VirtualLog : public QObject, WindowRig
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logDecodesTheDriversStream();
    void decodedInstructions_data();
    void decodedInstructions();
    void decodedCharacters_data();
    void decodedCharacters();
    void busyTransfersStandOutInTheLog();
    void logSaysHowManyLinesItDropped();
    void logFollowsAHistoryThatDropsOperations();
    void decodedReads_data();
    void decodedReads();
    void readCyclesReachTheLog();
    void busyMarksMatchTheCount();
};

// QtTest calls this before each test function, and again before each data row, so the window's log
// and dropped-line count start afresh and the line totals below can be exact.
void tst_VirtualLog::init()
{
    start();
}

// Runs after each test or row, also when a check in it has failed and returned early.
void tst_VirtualLog::cleanup()
{
    stop();
}

void tst_VirtualLog::logDecodesTheDriversStream()
{
    // "print" clears and sets address 0x00 itself, "|" moves to the second row at 0x40, and the
    // number after "at:" is hexadecimal: at:45 becomes address 0x45.
    play("init print:A|B at:45");
    QStringList expected{
        // The bare nibbles of the initialisation arrive in 8-bit mode.
        "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)",
        "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)",
        "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)",
        "Function set: 4-bit, 2 lines, 5x10 dots (0x2F)",
        "Function set: 4-bit, 2 lines, 5x8 dots (0x28)",
        "Display off, cursor off, blink off (0x08)",
        "Clear display (0x01)",
        "Entry mode: increment, no shift (0x06)",
        "Display on, cursor off, blink off (0x0C)",
        "Clear display (0x01)",
        "Set DDRAM address 0x00",
        "Write 'A' (0x41) at 0x00",
        "Set DDRAM address 0x40",
        "Write 'B' (0x42) at 0x40",
        "Set DDRAM address 0x45",
    };
    // Retried while the event loop runs, as the window may take the operations up later than
    // play() returns. The whole list is compared, so a line logged twice fails as well as one
    // missing.
    QTRY_COMPARE(logLines(window->log()), expected);
}

// The highest bit set selects the instruction and the bits below it are its options. 0x3C has 0x20
// on top, a function set, then 0x10 for 8-bit, 0x08 for two lines and 0x04 for 5x10 dots. 0xC5 has
// 0x80 on top, which leaves the address 0x45.
void tst_VirtualLog::decodedInstructions_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("clear") << 0x01 << "Clear display (0x01)";
    QTest::newRow("return home, low bit ignored") << 0x03 << "Return home (0x03)";
    QTest::newRow("entry mode decrement") << 0x04 << "Entry mode: decrement, no shift (0x04)";
    QTest::newRow("entry mode with shift") << 0x07 << "Entry mode: increment, display shift (0x07)";
    QTest::newRow("display control all on") << 0x0F << "Display on, cursor on, blink on (0x0F)";
    QTest::newRow("blink without display") << 0x09 << "Display off, cursor off, blink on (0x09)";
    QTest::newRow("cursor left") << 0x10 << "Shift cursor left (0x10)";
    QTest::newRow("cursor right") << 0x14 << "Shift cursor right (0x14)";
    QTest::newRow("display left") << 0x18 << "Shift display left (0x18)";
    QTest::newRow("display right") << 0x1C << "Shift display right (0x1C)";
    QTest::newRow("function set 8-bit, 2 lines, 5x10") << 0x3C << "Function set: 8-bit, 2 lines, 5x10 dots (0x3C)";
    QTest::newRow("CGRAM address") << 0x48 << "Set CGRAM address 0x08";
    QTest::newRow("DDRAM address of row 1") << 0xC5 << "Set DDRAM address 0x45";
    QTest::newRow("highest DDRAM address") << 0xFF << "Set DDRAM address 0x7F";
    QTest::newRow("no instruction") << 0x00 << "No instruction (0x00)";
}

void tst_VirtualLog::decodedInstructions()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    // The time is in nanoseconds: 1234 ns is 0.000001234 s, shown to six decimals as 0.000001. The
    // fields left out keep their defaults, so the line ends without a mark.
    const sim::Hd44780::Operation op{1234, false, uint8_t(value)};
    QCOMPARE(operationText(op), text);
    QCOMPARE(logLine(op), "  0.000001 s  " + text);
}

void tst_VirtualLog::decodedCharacters_data()
{
    // Instructions before the character, in 8-bit mode as after power-on:
    // the controller's record of the character says where it went.
    QTest::addColumn<QVector<int>>("before");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII at address 0") << QVector<int>{} << 0x41 << "Write 'A' (0x41) at 0x00";
    QTest::newRow("yen at a set address") << QVector<int>{0x85} << 0x5C << "Write '\u00A5' (0x5C) at 0x05";
    QTest::newRow("katakana") << QVector<int>{0x80} << 0xB1 << "Write '\uFF71' (0xB1) at 0x00";
    QTest::newRow("CGRAM character") << QVector<int>{} << 0x03 << "Write CGRAM character 3 (0x03) at 0x00";
    // Codes 0x08 to 0x0F show the same eight CGRAM characters as 0x00 to 0x07: 0x0B without its
    // bit 0x08 is 3. The code in brackets stays as it was sent.
    QTest::newRow("CGRAM mirror") << QVector<int>{} << 0x0B << "Write CGRAM character 3 (0x0B) at 0x00";
    QTest::newRow("undefined code") << QVector<int>{} << 0x85 << "Write undefined code (0x85) at 0x00";
    // 0x04 makes the address count down and 0x83 sets it to 0x03. The line must name 0x03, where
    // the space went, and not the address the counter moved to afterwards.
    QTest::newRow("address after decrementing entry mode")
        << QVector<int>{0x04, 0x83} << 0x20 << "Write ' ' (0x20) at 0x03";
    // 0x48 is 0x40 plus the address 0x08, so the next data byte goes to CGRAM and is shown as
    // dots: 0x15 is binary 10101, hence #.#.#.
    QTest::newRow("pattern into CGRAM") << QVector<int>{0x48} << 0x15 << "Write pattern #.#.# (0x15) at CGRAM 0x08";
}

// Feeds a controller of its own, with no bus or window, so that the address in the text comes from
// the controller's own record and not from values the test filled in.
void tst_VirtualLog::decodedCharacters()
{
    QFETCH(QVector<int>, before);
    QFETCH(int, value);
    QFETCH(QString, text);
    sim::Hd44780 controller;
    sim::Nanos t = 0;
    // One enable pulse, low, high, low, with the register select and data held steady around it.
    // In 8-bit mode one pulse carries a whole byte. The time advances 100 µs at each call, so no
    // two edges coincide.
    auto write = [&](bool rs, int db) {
        controller.pins(rs, false, false, uint8_t(db), t += 100000);
        controller.pins(rs, false, true, uint8_t(db), t += 100000);
        controller.pins(rs, false, false, uint8_t(db), t += 100000);
    };
    for (int instruction : before)
        write(false, instruction);
    write(true, value);
    // The character was written last, so its record is at the back, whatever number of
    // instructions came before it.
    QCOMPARE(operationText(controller.operations().back()), text);
}

// The log marks a line by the flags in the operation: the first of the two after the value means
// busy, the second a strobe or setup time not kept. The flags are set by hand here, so no
// controller timing is involved.
void tst_VirtualLog::busyTransfersStandOutInTheLog()
{
    InstructionLog log;
    // Characters written at DDRAM 0x00, 0x01 and 0x02.
    std::vector<sim::Hd44780::Operation> ops{
        {1000000, false, 0x01, false, false, {}, {false, 0x00}},
        {1300000, true, 0x41, true, false, {false, 0x00}, {false, 0x01}},      // 0.3 ms after a clear
    };
    log.add(ops);
    // Added in a second call, so the lines must continue in order and the bold of the line before
    // must not carry over to 'B'.
    log.add({{3000000, true, 0x42, false, false, {false, 0x01}, {false, 0x02}},
             {3100000, true, 0x43, false, true, {false, 0x02}, {false, 0x03}}});

    QCOMPARE(log.toPlainText(),
             QString("  0.001000 s  Clear display (0x01)\n"
                     "  0.001300 s  Write 'A' (0x41) at 0x00  <- sent while the controller was busy\n"
                     "  0.003000 s  Write 'B' (0x42) at 0x01\n"
                     "  0.003100 s  Write 'C' (0x43) at 0x02  <- enable strobe too short or lines not set up in time"));
    // Each log line is one text block, numbered from 0, and its first fragment shows the format of
    // the line.
    QTextBlock normal = log.document()->findBlockByNumber(0);
    QTextBlock early = log.document()->findBlockByNumber(1);
    QTextBlock after = log.document()->findBlockByNumber(2);
    QTextBlock violating = log.document()->findBlockByNumber(3);
    QCOMPARE(early.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
    QVERIFY(early.begin().fragment().charFormat().foreground() != normal.begin().fragment().charFormat().foreground());
    QCOMPARE(after.begin().fragment().charFormat().foreground(), normal.begin().fragment().charFormat().foreground());
    QCOMPARE(violating.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(violating.begin().fragment().charFormat().foreground(), early.begin().fragment().charFormat().foreground());
}

void tst_VirtualLog::logSaysHowManyLinesItDropped()
{
    window->log()->setMaximumLines(4);
    QVERIFY(window->logNote()->isHidden());
    play("init print:AB");
    // The emptiness check comes first because last() must not be called on an empty list. Once 'B'
    // is the last line, all 13 operations have reached the log.
    QTRY_VERIFY(!logLines(window->log()).isEmpty() && logLines(window->log()).last() == "Write 'B' (0x42) at 0x01");
    const int kept = logLines(window->log()).size();
    // The log may hold a little more than its maximum of 4, so the test takes 4 to 6. Kept and
    // dropped must still add up to 13: with 4 kept, 9 are dropped.
    QVERIFY2(kept >= 4 && kept <= 6, qPrintable(QString::number(kept)));
    QCOMPARE(window->log()->droppedLines(), std::uint64_t(INIT_PRINT_AB - kept));
    QVERIFY(!window->logNote()->isHidden());
    QCOMPARE(window->logNote()->text(), QString("%1 earlier lines dropped from the log").arg(INIT_PRINT_AB - kept));
}

// The model keeps only its latest operations; what it dropped before the
// window took it counts as dropped from the log, and the rest is logged
// in order.
void tst_VirtualLog::logFollowsAHistoryThatDropsOperations()
{
    // A history of 3 is a minimum, so up to 5 lines are accepted below. The bus has to be rebuilt
    // because the limit is set on the builder.
    sim::BusBuilder builder;
    builder.line(LINE).display(LINE, ADDRESS).operationHistory(3);
    rebuild(builder);
    play("init print:AB");
    window->refresh();
    const QStringList lines = logLines(window->log());
    QVERIFY2(lines.size() >= 3 && lines.size() < 6, qPrintable(lines.join('|')));
    QCOMPARE(lines.mid(lines.size() - 3),
             (QStringList{"Set DDRAM address 0x00", "Write 'A' (0x41) at 0x00", "Write 'B' (0x42) at 0x01"}));
    QCOMPARE(window->log()->droppedLines(), std::uint64_t(INIT_PRINT_AB - lines.size()));
    // The glass is right although the operations that set the display up are gone from the
    // history.
    QCOMPARE(rowCodes(window->lcd()->frame(), 0), QByteArray("AB").leftJustified(16));
}

// The last true in each row makes the operation a read. The address pair before it is the counter
// afterwards, and the pair before that is the place the data came from; true in a pair means
// CGRAM.
void tst_VirtualLog::decodedReads_data()
{
    using Op = sim::Hd44780::Operation;
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("line");
    // A status byte holds the busy flag in bit 7 and the address in the other seven: 0x85 is busy
    // at 0x05.
    QTest::newRow("busy flag set")
        << Op{1234, false, 0x85, false, false, {}, {false, 0x05}, true} << "Read busy flag: busy, address 0x05";
    QTest::newRow("busy flag clear, an address of line 1")
        << Op{1234, false, 0x45, false, false, {}, {false, 0x45}, true} << "Read busy flag: not busy, address 0x45";
    // The byte 0x08 alone cannot tell which memory the counter points into; the address pair after
    // the read does.
    QTest::newRow("address counter in CGRAM")
        << Op{1234, false, 0x08, false, false, {}, {true, 0x08}, true}
        << "Read busy flag: not busy, CGRAM address 0x08";
    QTest::newRow("character from DDRAM")
        << Op{1234, true, 0x41, false, false, {false, 0x05}, {false, 0x06}, true} << "Read 'A' (0x41) from DDRAM 0x05";
    QTest::newRow("CGRAM character code from DDRAM")
        << Op{1234, true, 0x03, false, false, {false, 0x00}, {false, 0x01}, true}
        << "Read CGRAM character 3 (0x03) from DDRAM 0x00";
    QTest::newRow("undefined code from DDRAM")
        << Op{1234, true, 0x85, false, false, {false, 0x00}, {false, 0x01}, true}
        << "Read undefined code (0x85) from DDRAM 0x00";
    QTest::newRow("pattern from CGRAM")
        << Op{1234, true, 0x15, false, false, {true, 0x08}, {true, 0x09}, true}
        << "Read pattern #.#.# (0x15) from CGRAM 0x08";
    // The same busy flag as for a write, but the mark says "read" instead of "sent".
    QTest::newRow("data read while busy")
        << Op{1234, true, 0x41, true, false, {false, 0x05}, {false, 0x06}, true}
        << "Read 'A' (0x41) from DDRAM 0x05  <- read while the controller was busy";
}

void tst_VirtualLog::decodedReads()
{
    QFETCH(sim::Hd44780::Operation, op);
    QFETCH(QString, line);
    QCOMPARE(logLine(op), "  0.000001 s  " + line);
}

// A driver that polls the busy flag and reads the display RAM back, on
// the window's module: what it reads, and the log's lines for it.
void tst_VirtualLog::readCyclesReachTheLog()
{
    // Printing AB leaves the counter at 0x02; at:00 brings it back so that the reads start at 'A'.
    play("init print:AB at:00");
    QCOMPARE(readByte(false), 0x00);               // not busy, address 0x00
    QCOMPARE(readByte(true), int('A'));
    // The data read moved the counter on by one, as a write does.
    QCOMPARE(readByte(false), 0x01);
    QCOMPARE(readByte(true), int('B'));
    // Each CGRAM character takes eight bytes, so character 1 starts at 0x08.
    lcd->cgramaddress(1 * 8);
    lcd->data4(0x15);
    // Set again because writing the pattern moved the counter to 0x09.
    lcd->cgramaddress(1 * 8);
    QCOMPARE(readByte(true), 0x15);
    window->refresh();
    const QStringList lines = logLines(window->log());
    // Nine lines: the address set by at:00, four reads, and the four CGRAM steps.
    QCOMPARE(lines.mid(lines.size() - 9),
             (QStringList{"Set DDRAM address 0x00", "Read busy flag: not busy, address 0x00",
                          "Read 'A' (0x41) from DDRAM 0x00", "Read busy flag: not busy, address 0x01",
                          "Read 'B' (0x42) from DDRAM 0x01", "Set CGRAM address 0x08",
                          "Write pattern #.#.# (0x15) at CGRAM 0x08", "Set CGRAM address 0x08",
                          "Read pattern #.#.# (0x15) from CGRAM 0x08"}));
    QCOMPARE(rowCodes(window->lcd()->frame(), 0), QByteArray("AB").leftJustified(16));
}

// At 1 MHz, characters sent in one message right after Clear Display: each
// comes while the controller is still busy. The status line's count is the
// number of lines the log marks.
void tst_VirtualLog::busyMarksMatchTheCount()
{
    // At 1 MHz a byte takes about 9 µs with its acknowledge, so the 36 bytes of the message pass
    // in about 0.33 ms, well within the 1.5 ms or so that a clear takes.
    sim::BusBuilder builder;
    builder.line(LINE).display(LINE, ADDRESS).wireTiming(1000000);
    rebuild(builder);
    // Puts the module in 4-bit mode, which the nibble pairs below rely on, and switches the
    // display on.
    play("init");
    QByteArray message;
    // Sends a byte as two nibbles, high one first, each as three pin states so that E (0x04)
    // pulses while the data holds. 'H', 0x48, becomes 49 4D 49 and 89 8D 89 in hex, with 0x08 for
    // the backlight and 0x01 for register select.
    auto add = [&](uint8_t value, bool rs) {
        for (uint8_t nibble : {uint8_t(value & 0xF0), uint8_t(value << 4)}) {
            const uint8_t pins = uint8_t(nibble | 0x08 | (rs ? 0x01 : 0));
            message += char(pins);
            message += char(pins | 0x04);
            message += char(pins);
        }
    };
    add(0x01, false);
    for (char c : QByteArray("HELLO"))
        add(uint8_t(c), true);
    const int fd = open("/dev/i2c-1", O_RDWR);
    QVERIFY(fd >= 0);
    QCOMPARE(ioctl(fd, I2C_SLAVE, ADDRESS), 0);
    // A single write() is a single I2C message, so nothing pauses between the characters.
    QCOMPARE(write(fd, message.constData(), size_t(message.size())), ssize_t(message.size()));
    close(fd);
    window->refresh();

    QCOMPARE(window->status()->text(),
             QString("Backlight on   Display on   Cursor off   Shift 0   Busy violations 5"));
    int marked = 0;
    for (QTextBlock block = window->log()->document()->begin(); block.isValid(); block = block.next()) {
        const bool red = block.begin().fragment().charFormat().fontWeight() == QFont::Bold;
        // Compared on each line in both directions: a bold line without the words fails, and so do
        // the words on a line that is not bold.
        QCOMPARE(red, block.text().contains("  <- sent while the controller was busy"));
        marked += red;
    }
    QCOMPARE(marked, 5);
    // The model still carries out the transfers it counts as violations, so the text appears in
    // full.
    QCOMPARE(rowCodes(window->lcd()->frame(), 0), QByteArray("HELLO").leftJustified(16));
}

// The window and log are widgets and need a QApplication, which the guiless main would not create.
QTEST_MAIN(tst_VirtualLog)
#include "tst_virtuallog.moc"
