// SPDX-License-Identifier: MIT
// The window of the virtual display on a simulated bus: what it draws and
// logs while the display driver talks to the module.
#include "sim/bus.h"
#include "i2c/pcf8574.h"
#include "instructionlog.h"
#include "lcd/lcd1602.h"
#include "lcdwidget.h"
#include "operationtext.h"
#include "virtualdisplay.h"

#include <QLabel>
#include <QTextBlock>
#include <QtTest>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(CharacterRom::Glyph)
Q_DECLARE_METATYPE(sim::Hd44780::Operation)
Q_DECLARE_METATYPE(sim::Backpack)

namespace {

constexpr int LINE = 1;
constexpr int ADDRESS = 0x27;
const CharacterRom::Glyph BLANK{};
const CharacterRom::Glyph BLOCK{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};

CharacterRom::Glyph underlined(CharacterRom::Glyph g)
{
    g[7] = 0x1F;
    return g;
}

// The codes of a row of the glass.
QByteArray rowCodes(const LcdFrame &frame, int row)
{
    QByteArray codes;
    for (int column = 0; column < frame.columns(); ++column)
        codes += char(frame.code(row, column));
    return codes;
}

// The log's lines without their times.
QStringList logLines(const InstructionLog *log)
{
    QStringList lines;
    const QRegularExpression time("^ *\\d+\\.\\d{6} s  ");
    for (QString line : log->toPlainText().split('\n', Qt::SkipEmptyParts))
        lines << line.remove(time);
    return lines;
}

}  // namespace

class tst_VirtualDisplay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void glassFollowsTheBus_data();
    void glassFollowsTheBus();
    void cursorAndBlink_data();
    void cursorAndBlink();
    void cgramCharactersAndTheirMirrors();
    void paintedDotsMatchTheGlass_data();
    void paintedDotsMatchTheGlass();
    void statusLineTellsTheModes();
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
    void glassOfEachSize_data();
    void glassOfEachSize();
    void europeanRomInTheWindowAndTheLog();
    void backpackLineTellsTheWiringAndFaults_data();
    void backpackLineTellsTheWiringAndFaults();
    void pinConflictsOnTheStatusLine();

private:
    // Runs a script on the driver: "init print:AB|CD at:0x45 dl dr cl cr home clear on:7 data:0x41".
    void play(const QString &script);
    // A bus with the display module built as `builder` says it, the window and the driver on it.
    void rebuild(sim::BusBuilder &builder);
    // A byte read from the controller through the expander, two strobes in 4-bit mode.
    int readByte(bool rs);

    std::unique_ptr<sim::Bus> bus;
    std::unique_ptr<pcf8574> wire;
    std::unique_ptr<lcd1602> lcd;
    std::unique_ptr<VirtualDisplay> window;
};

void tst_VirtualDisplay::init()
{
    bus = sim::BusBuilder().line(LINE, "Virtual I2C adapter").display(LINE, ADDRESS).build();
    window = std::make_unique<VirtualDisplay>(bus.get(), LINE, ADDRESS);
    wire = std::make_unique<pcf8574>(LINE, ADDRESS);
    lcd = std::make_unique<lcd1602>(wire.get());
}

void tst_VirtualDisplay::cleanup()
{
    lcd.reset();
    wire.reset();
    window.reset();
    bus.reset();
}

void tst_VirtualDisplay::rebuild(sim::BusBuilder &builder)
{
    cleanup();
    bus = builder.build();
    window = std::make_unique<VirtualDisplay>(bus.get(), LINE, ADDRESS);
    wire = std::make_unique<pcf8574>(LINE, ADDRESS);
    lcd = std::make_unique<lcd1602>(wire.get());
}

int tst_VirtualDisplay::readByte(bool rs)
{
    // R/W high, DB4 to DB7 released, the backlight on; E high to read.
    const uint8_t pins = uint8_t(0xF0 | 0x08 | 0x02 | (rs ? 0x01 : 0));
    int byte = 0;
    for (int shift : {0, 4}) {
        wire->write(pins);
        wire->write(pins | 0x04);
        byte |= (wire->read() & 0xF0) >> shift;
        wire->write(pins);
    }
    return byte;
}

void tst_VirtualDisplay::play(const QString &script)
{
    for (const QString &step : script.split(' ', Qt::SkipEmptyParts)) {
        QString verb = step.section(':', 0, 0);
        QString arg = step.section(':', 1);
        if (verb == "init") {
            lcd->init();
            lcd->displaycontrol(0x04, 0, 0);
        } else if (verb == "print") {
            lcd->print(arg.replace('|', '\n').toStdString());
        } else if (verb == "at") {
            lcd->ddramaddress(arg.toInt(nullptr, 16));
        } else if (verb == "data") {
            lcd->data4(uint8_t(arg.toInt(nullptr, 16)));
        } else if (verb == "on") {
            // Display control flags: 4 display, 2 cursor, 1 blink.
            int flags = arg.toInt();
            lcd->displaycontrol(flags & 4, flags & 2, flags & 1);
        } else if (verb == "dl" || verb == "dr" || verb == "cl" || verb == "cr") {
            lcd->shift(verb[0] == 'd' ? 0x08 : 0, verb[1] == 'r' ? 0x04 : 0);
        } else if (verb == "home") {
            lcd->returnhome();
        } else if (verb == "clear") {
            lcd->clear();
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
}

void tst_VirtualDisplay::glassFollowsTheBus_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("row0");
    QTest::addColumn<QByteArray>("row1");
    QTest::addColumn<int>("cursorRow");
    QTest::addColumn<int>("cursorColumn");
    QTest::addColumn<int>("shift");

    QTest::newRow("two rows printed") << "init print:HELLO|WORLD" << QByteArray("HELLO") << QByteArray("WORLD") << 1 << 5 << 0;
    QTest::newRow("cursor placed on row 1") << "init print:AB at:43" << QByteArray("AB") << QByteArray("") << 1 << 3 << 0;
    QTest::newRow("characters beyond column 15 are stored out of sight")
        << "init print:ABCDEFGHIJKLMNOPQRS" << QByteArray("ABCDEFGHIJKLMNOP") << QByteArray("") << -1 << -1 << 0;
    QTest::newRow("display shifted left twice")
        << "init print:ABCDEFGHIJKLMNOPQRS|abc dl dl at:05" << QByteArray("CDEFGHIJKLMNOPQR") << QByteArray("c") << 0 << 3 << 2;
    QTest::newRow("display shifted right brings column 39 in")
        << "init print:ABC at:27 data:3E dr at:03" << QByteArray(">ABC") << QByteArray("") << 0 << 4 << 39;
    QTest::newRow("return home undoes the shift") << "init print:ABC dl dl home" << QByteArray("ABC") << QByteArray("") << 0 << 0 << 0;
    QTest::newRow("cursor moved left and right") << "init print:ABC cl cl cr" << QByteArray("ABC") << QByteArray("") << 0 << 2 << 0;
    QTest::newRow("clear blanks both rows") << "init print:AB|CD clear" << QByteArray("") << QByteArray("") << 0 << 0 << 0;
    QTest::newRow("codes are stored as sent")
        << "init at:00 data:B1 data:5C data:7E data:01" << QByteArray("\xb1\x5c\x7e\x01") << QByteArray("") << 0 << 4 << 0;
}

void tst_VirtualDisplay::glassFollowsTheBus()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, row0);
    QFETCH(QByteArray, row1);
    QFETCH(int, cursorRow);
    QFETCH(int, cursorColumn);
    QFETCH(int, shift);
    play(script);

    // No refresh is asked for: the window hears of the transfers itself.
    const LcdWidget *lcdWidget = window->lcd();
    QTRY_COMPARE(rowCodes(lcdWidget->frame(), 0), row0.leftJustified(16));
    QCOMPARE(rowCodes(lcdWidget->frame(), 1), row1.leftJustified(16));
    QCOMPARE(lcdWidget->frame().cursorRow, cursorRow);
    QCOMPARE(lcdWidget->frame().cursorColumn, cursorColumn);
    QCOMPARE(lcdWidget->frame().displayShift, shift);
}

void tst_VirtualDisplay::cursorAndBlink_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("blinkPhase");
    QTest::addColumn<CharacterRom::Glyph>("charCell");      // the A at column 0
    QTest::addColumn<CharacterRom::Glyph>("cursorCell");    // the blank at column 1

    const CharacterRom::Glyph a = CharacterRom::glyph('A');
    QTest::newRow("display off shows nothing") << 0 << false << BLANK << BLANK;
    QTest::newRow("display off hides the cursor too") << 3 << true << BLANK << BLANK;
    QTest::newRow("no cursor") << 4 << false << a << BLANK;
    QTest::newRow("underline cursor") << 6 << false << a << underlined(BLANK);
    QTest::newRow("blink, block phase") << 5 << true << a << BLOCK;
    QTest::newRow("blink, character phase") << 5 << false << a << BLANK;
    QTest::newRow("underline and blink, block phase") << 7 << true << a << BLOCK;
    QTest::newRow("underline and blink, underline phase") << 7 << false << a << underlined(BLANK);
}

void tst_VirtualDisplay::cursorAndBlink()
{
    QFETCH(int, flags);
    QFETCH(bool, blinkPhase);
    QFETCH(CharacterRom::Glyph, charCell);
    QFETCH(CharacterRom::Glyph, cursorCell);
    play(QString("init print:A on:%1").arg(flags));
    window->refresh();
    const LcdFrame &frame = window->lcd()->frame();
    QCOMPARE(frame.dots(0, 0, blinkPhase), charCell);
    QCOMPARE(frame.dots(0, 1, blinkPhase), cursorCell);
    // The blink starts with the block and alternates from there.
    QCOMPARE(window->lcd()->blinkPhase(), bool(flags & 1));
}

void tst_VirtualDisplay::cgramCharactersAndTheirMirrors()
{
    const CharacterRom::Glyph heart{0x00, 0x0A, 0x1F, 0x1F, 0x0E, 0x04, 0x00, 0x00};
    play("init");
    lcd->cgramaddress(1 * 8);       // pattern of character 1
    for (uint8_t row : heart)
        lcd->data4(row | 0xE0);     // bits above the fifth are not dots
    play("at:00 data:01 data:09 data:02");
    window->refresh();
    const LcdFrame &frame = window->lcd()->frame();
    QCOMPARE(frame.dots(0, 0, false), heart);
    QCOMPARE(frame.dots(0, 1, false), heart);
    QCOMPARE(frame.dots(0, 2, false), BLANK);
}

void tst_VirtualDisplay::paintedDotsMatchTheGlass_data()
{
    QTest::addColumn<bool>("backlight");
    QTest::newRow("backlight on") << true;
    QTest::newRow("backlight off") << false;
}

void tst_VirtualDisplay::paintedDotsMatchTheGlass()
{
    QFETCH(bool, backlight);
    play("init print:A| on:6");
    if (!backlight)
        wire->write(0x00);      // enable low: no strobe, only the backlight pin changes
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->refresh();
    LcdWidget *lcdWidget = window->lcd();
    QCOMPARE(lcdWidget->frame().backlight, backlight);

    QImage image = lcdWidget->grab().toImage();
    LcdWidget::Colours colours = LcdWidget::colours(backlight);
    auto colourAt = [&](int row, int column, int y, int x) {
        QPointF centre = lcdWidget->dotRect(row, column, y, x).center() * image.devicePixelRatio();
        return image.pixelColor(centre.toPoint());
    };
    const CharacterRom::Glyph a = CharacterRom::glyph('A');
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 5; ++x) {
            bool lit = a[y] & (0x10 >> x);
            QCOMPARE(colourAt(0, 0, y, x), lit ? colours.dotOn : colours.dotOff);
            // The underline cursor stands at the start of row 1.
            QCOMPARE(colourAt(1, 0, y, x), y == 7 ? colours.dotOn : colours.dotOff);
            QCOMPARE(colourAt(1, 15, y, x), colours.dotOff);
        }
    }
}

void tst_VirtualDisplay::statusLineTellsTheModes()
{
    play("init print:AB dl on:7");
    QTRY_COMPARE(window->status()->text(),
                 QString("Backlight on   Display on   Cursor underline, blinking   Shift 1   Busy violations 0"));
    play("on:4");
    wire->write(0x00);
    QTRY_COMPARE(window->status()->text(),
                 QString("Backlight off   Display on   Cursor off   Shift 1   Busy violations 0"));
    // Register select raised together with E: its set-up time is broken;
    // the low nibble completes the character, which is the violation.
    for (uint8_t pins : {0x08, 0x0D, 0x09, 0x0D, 0x09})
        wire->write(pins);
    QTRY_COMPARE(window->status()->text(),
                 QString("Backlight on   Display on   Cursor off   Shift 1   Busy violations 0   Set-up violations 1"));
}

void tst_VirtualDisplay::logDecodesTheDriversStream()
{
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
    QTRY_COMPARE(logLines(window->log()), expected);
}

void tst_VirtualDisplay::decodedInstructions_data()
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

void tst_VirtualDisplay::decodedInstructions()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    const sim::Hd44780::Operation op{1234, false, uint8_t(value)};
    QCOMPARE(operationText(op), text);
    QCOMPARE(logLine(op), "  0.000001 s  " + text);
}

void tst_VirtualDisplay::decodedCharacters_data()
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
    QTest::newRow("CGRAM mirror") << QVector<int>{} << 0x0B << "Write CGRAM character 3 (0x0B) at 0x00";
    QTest::newRow("undefined code") << QVector<int>{} << 0x85 << "Write undefined code (0x85) at 0x00";
    QTest::newRow("address after decrementing entry mode")
        << QVector<int>{0x04, 0x83} << 0x20 << "Write ' ' (0x20) at 0x03";
    QTest::newRow("pattern into CGRAM") << QVector<int>{0x48} << 0x15 << "Write pattern #.#.# (0x15) at CGRAM 0x08";
}

void tst_VirtualDisplay::decodedCharacters()
{
    QFETCH(QVector<int>, before);
    QFETCH(int, value);
    QFETCH(QString, text);
    sim::Hd44780 controller;
    sim::Nanos t = 0;
    auto write = [&](bool rs, int db) {
        controller.pins(rs, false, false, uint8_t(db), t += 100000);
        controller.pins(rs, false, true, uint8_t(db), t += 100000);
        controller.pins(rs, false, false, uint8_t(db), t += 100000);
    };
    for (int instruction : before)
        write(false, instruction);
    write(true, value);
    QCOMPARE(operationText(controller.operations().back()), text);
}

void tst_VirtualDisplay::busyTransfersStandOutInTheLog()
{
    InstructionLog log;
    // Characters written at DDRAM 0x00, 0x01 and 0x02.
    std::vector<sim::Hd44780::Operation> ops{
        {1000000, false, 0x01, false, false, {}, {false, 0x00}},
        {1300000, true, 0x41, true, false, {false, 0x00}, {false, 0x01}},      // 0.3 ms after a clear
    };
    log.add(ops);
    log.add({{3000000, true, 0x42, false, false, {false, 0x01}, {false, 0x02}},
             {3100000, true, 0x43, false, true, {false, 0x02}, {false, 0x03}}});

    QCOMPARE(log.toPlainText(),
             QString("  0.001000 s  Clear display (0x01)\n"
                     "  0.001300 s  Write 'A' (0x41) at 0x00  <- sent while the controller was busy\n"
                     "  0.003000 s  Write 'B' (0x42) at 0x01\n"
                     "  0.003100 s  Write 'C' (0x43) at 0x02  <- enable strobe too short or lines not set up in time"));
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

// "init print:AB": the initialisation's nine operations, then Clear,
// Set DDRAM address, 'A' and 'B'.
constexpr int INIT_PRINT_AB = 13;

void tst_VirtualDisplay::logSaysHowManyLinesItDropped()
{
    window->log()->setMaximumLines(4);
    QVERIFY(window->logNote()->isHidden());
    play("init print:AB");
    QTRY_VERIFY(!logLines(window->log()).isEmpty() && logLines(window->log()).last() == "Write 'B' (0x42) at 0x01");
    const int kept = logLines(window->log()).size();
    QVERIFY2(kept >= 4 && kept <= 6, qPrintable(QString::number(kept)));
    QCOMPARE(window->log()->droppedLines(), std::uint64_t(INIT_PRINT_AB - kept));
    QVERIFY(!window->logNote()->isHidden());
    QCOMPARE(window->logNote()->text(), QString("%1 earlier lines dropped from the log").arg(INIT_PRINT_AB - kept));
}

// The model keeps only its latest operations; what it dropped before the
// window took it counts as dropped from the log, and the rest is logged
// in order.
void tst_VirtualDisplay::logFollowsAHistoryThatDropsOperations()
{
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
    QCOMPARE(rowCodes(window->lcd()->frame(), 0), QByteArray("AB").leftJustified(16));
}

void tst_VirtualDisplay::decodedReads_data()
{
    using Op = sim::Hd44780::Operation;
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("line");
    QTest::newRow("busy flag set")
        << Op{1234, false, 0x85, false, false, {}, {false, 0x05}, true} << "Read busy flag: busy, address 0x05";
    QTest::newRow("busy flag clear, an address of line 1")
        << Op{1234, false, 0x45, false, false, {}, {false, 0x45}, true} << "Read busy flag: not busy, address 0x45";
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
    QTest::newRow("data read while busy")
        << Op{1234, true, 0x41, true, false, {false, 0x05}, {false, 0x06}, true}
        << "Read 'A' (0x41) from DDRAM 0x05  <- read while the controller was busy";
}

void tst_VirtualDisplay::decodedReads()
{
    QFETCH(sim::Hd44780::Operation, op);
    QFETCH(QString, line);
    QCOMPARE(logLine(op), "  0.000001 s  " + line);
}

// A driver that polls the busy flag and reads the display RAM back, on
// the window's module: what it reads, and the log's lines for it.
void tst_VirtualDisplay::readCyclesReachTheLog()
{
    play("init print:AB at:00");
    QCOMPARE(readByte(false), 0x00);               // not busy, address 0x00
    QCOMPARE(readByte(true), int('A'));
    QCOMPARE(readByte(false), 0x01);
    QCOMPARE(readByte(true), int('B'));
    lcd->cgramaddress(1 * 8);
    lcd->data4(0x15);
    lcd->cgramaddress(1 * 8);
    QCOMPARE(readByte(true), 0x15);
    window->refresh();
    const QStringList lines = logLines(window->log());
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
void tst_VirtualDisplay::busyMarksMatchTheCount()
{
    sim::BusBuilder builder;
    builder.line(LINE).display(LINE, ADDRESS).wireTiming(1000000);
    rebuild(builder);
    play("init");
    QByteArray message;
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
    QCOMPARE(write(fd, message.constData(), size_t(message.size())), ssize_t(message.size()));
    close(fd);
    window->refresh();

    QCOMPARE(window->status()->text(),
             QString("Backlight on   Display on   Cursor off   Shift 0   Busy violations 5"));
    int marked = 0;
    for (QTextBlock block = window->log()->document()->begin(); block.isValid(); block = block.next()) {
        const bool red = block.begin().fragment().charFormat().fontWeight() == QFont::Bold;
        QCOMPARE(red, block.text().contains("  <- sent while the controller was busy"));
        marked += red;
    }
    QCOMPARE(marked, 5);
    QCOMPARE(rowCodes(window->lcd()->frame(), 0), QByteArray("HELLO").leftJustified(16));
}

void tst_VirtualDisplay::glassOfEachSize_data()
{
    // An 'A' in the last cell of the glass's last row, at its DDRAM address.
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lastCell");
    QTest::newRow("16x1") << 16 << 1 << 0x0F;
    QTest::newRow("16x4") << 16 << 4 << 0x5F;
    QTest::newRow("20x2") << 20 << 2 << 0x53;
    QTest::newRow("20x4") << 20 << 4 << 0x67;
    QTest::newRow("40x2") << 40 << 2 << 0x67;
}

// The window draws the module's glass: its rows and columns of cells, the
// last of them inside the widget as any other.
void tst_VirtualDisplay::glassOfEachSize()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, lastCell);
    sim::BusBuilder builder;
    builder.line(LINE).display(LINE, ADDRESS, {columns, rows});
    rebuild(builder);
    play(QString("init at:%1 data:41 at:00 data:42").arg(lastCell, 2, 16, QChar('0')));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->refresh();
    LcdWidget *lcdWidget = window->lcd();
    const LcdFrame &frame = lcdWidget->frame();
    QCOMPARE(frame.rows(), rows);
    QCOMPARE(frame.columns(), columns);
    QCOMPARE(frame.code(rows - 1, columns - 1), uint8_t('A'));
    QCOMPARE(rowCodes(frame, 0).left(1), QByteArray("B"));

    const QImage image = lcdWidget->grab().toImage();
    const LcdWidget::Colours colours = LcdWidget::colours(true);
    const CharacterRom::Glyph a = CharacterRom::glyph('A');
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 5; ++x) {
            const QPointF centre = lcdWidget->dotRect(rows - 1, columns - 1, y, x).center() * image.devicePixelRatio();
            QCOMPARE(image.pixelColor(centre.toPoint()), a[y] & (0x10 >> x) ? colours.dotOn : colours.dotOff);
        }
    }
}

// A module with the European ROM: the window draws its patterns, the log
// names its characters.
void tst_VirtualDisplay::europeanRomInTheWindowAndTheLog()
{
    sim::BusBuilder builder;
    builder.line(LINE).display(LINE, ADDRESS, {}, sim::RomCode::A02);
    rebuild(builder);
    play("init at:00 data:C4 data:5C data:10");
    window->refresh();
    const LcdFrame &frame = window->lcd()->frame();
    QCOMPARE(frame.dots(0, 0, false), CharacterRom::glyph(0xC4, sim::RomCode::A02));
    QVERIFY(frame.dots(0, 0, false) != CharacterRom::glyph(0xC4));
    QCOMPARE(frame.dots(0, 2, false), CharacterRom::glyph(0x10, sim::RomCode::A02));
    QCOMPARE(logLines(window->log()).mid(logLines(window->log()).size() - 3),
             (QStringList{"Write '\u00C4' (0xC4) at 0x00", "Write '\\' (0x5C) at 0x01", "Write '\u25B6' (0x10) at 0x02"}));
}

void tst_VirtualDisplay::backpackLineTellsTheWiringAndFaults_data()
{
    QTest::addColumn<sim::Backpack>("board");
    QTest::addColumn<QString>("text");
    QTest::newRow("the common wiring") << sim::Backpack() << "Backpack rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    sim::Backpack grounded;
    grounded.wiring = backpack::DATA_LOW_WIRING;
    grounded.rwGrounded = true;
    QTest::newRow("data-low wiring, R/W tied to ground")
        << grounded << "Backpack rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3; R/W tied to ground";
    sim::Backpack stuck;
    stuck.stuckLow = 0x20;
    stuck.stuckHigh = 0x80;
    QTest::newRow("stuck data lines")
        << stuck << "Backpack rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7; DB5 stuck low; DB7 stuck high";
    sim::Backpack empty;
    empty.moduleFitted = false;
    QTest::newRow("no module") << empty << "Backpack rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7; no module";
}

void tst_VirtualDisplay::backpackLineTellsTheWiringAndFaults()
{
    QFETCH(sim::Backpack, board);
    QFETCH(QString, text);
    sim::BusBuilder builder;
    builder.line(LINE, "Virtual I2C adapter").display(LINE, ADDRESS, sim::Glass(), sim::RomCode::A00, board);
    rebuild(builder);
    QCOMPARE(window->backpack()->text(), text);
}

// A read strobe with the data pins written low while the controller
// drives a 1 on one of them: the two fought, and the status line says so.
void tst_VirtualDisplay::pinConflictsOnTheStatusLine()
{
    play("init print:O home on:4");
    for (uint8_t pins : {0x0B, 0x0F, 0x0B})     // RS and R/W high, E high, the data pins low
        wire->write(pins);
    QTRY_COMPARE(window->status()->text(),
                 QString("Backlight on   Display on   Cursor off   Shift 0   Busy violations 0   Pin conflicts 1"));
}

QTEST_MAIN(tst_VirtualDisplay)
#include "tst_virtualdisplay.moc"
