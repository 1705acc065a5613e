// SPDX-License-Identifier: MIT
// The window of the virtual display on a simulated bus: what its glass
// and status line show while the display driver talks to the module.
#include "sim/bus.h"
#include "i2c/pcf8574.h"
#include "instructionlog.h"
#include "lcd/lcd1602.h"
#include "lcdwidget.h"
#include "operationtext.h"
#include "virtualdisplay.h"
#include "windowrig.h"

#include <QLabel>
#include <QTextBlock>
#include <QtTest>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

// QTest::addColumn and QFETCH move values through Qt's meta-type system, so a type of this program
// has to be declared to it before it can be a column of test data.
Q_DECLARE_METATYPE(CharacterRom::Glyph)
Q_DECLARE_METATYPE(sim::Hd44780::Operation)
Q_DECLARE_METATYPE(sim::Backpack)

namespace {

const CharacterRom::Glyph BLANK{};
// One byte for each of the eight dot rows, top first; the low five bits are the dots, so 0x1F is a
// full row.
const CharacterRom::Glyph BLOCK{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};

// The glyph comes by value, so the caller's pattern is left as it was. Row 7 is the bottom one,
// where the underline cursor is drawn; all five of its dots are lit whatever the character has
// there.
CharacterRom::Glyph underlined(CharacterRom::Glyph g)
{
    g[7] = 0x1F;
    return g;
}

}  // namespace

// QObject has to stay the first base, as moc requires. The tests share one pattern: a script or
// raw pin writes drive the simulated bus, then the window's frame, its text or its painted pixels
// are compared with what the module should show.
class tst_VirtualDisplay : public QObject, WindowRig
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for each row of its
    // data, so no row sees the display memory, shift or violation counts that another left.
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
    void glassOfEachSize_data();
    void glassOfEachSize();
    void europeanRomInTheWindowAndTheLog();
    void backpackLineTellsTheWiringAndFaults_data();
    void backpackLineTellsTheWiringAndFaults();
    void pinConflictsOnTheStatusLine();

};

void tst_VirtualDisplay::init()
{
    start();
}

void tst_VirtualDisplay::cleanup()
{
    stop();
}

void tst_VirtualDisplay::glassFollowsTheBus_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("row0");
    QTest::addColumn<QByteArray>("row1");
    // Cursor row and column are places on the glass, not display addresses; both are -1 where the
    // cursor stands out of sight, as after 19 characters, when it is at column 19 of a 16-column
    // glass.
    QTest::addColumn<int>("cursorRow");
    QTest::addColumn<int>("cursorColumn");
    QTest::addColumn<int>("shift");

    QTest::newRow("two rows printed") << "init print:HELLO|WORLD" << QByteArray("HELLO") << QByteArray("WORLD") << 1 << 5 << 0;
    QTest::newRow("cursor placed on row 1") << "init print:AB at:43" << QByteArray("AB") << QByteArray("") << 1 << 3 << 0;
    QTest::newRow("characters beyond column 15 are stored out of sight")
        << "init print:ABCDEFGHIJKLMNOPQRS" << QByteArray("ABCDEFGHIJKLMNOP") << QByteArray("") << -1 << -1 << 0;
    // With shift 2, glass column 0 shows memory column 2: the C of row 0 and the c of row 1. The
    // cursor at address 5 is therefore seen at column 5 - 2 = 3.
    QTest::newRow("display shifted left twice")
        << "init print:ABCDEFGHIJKLMNOPQRS|abc dl dl at:05" << QByteArray("CDEFGHIJKLMNOPQR") << QByteArray("c") << 0 << 3 << 2;
    // A row of memory has 40 columns and the shift wraps, so one step right counts as 39. Glass
    // column 0 then shows address (0 + 39) % 40 = 39, or 0x27, where the '>' was stored; the
    // cursor at address 3 is seen at column 4.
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
    // Runs the event loop until row 0 matches or the time is up. The comparisons after it do not
    // wait: they take the frame as it stands then. Expected rows are padded with spaces to 16, the
    // code that blank cells hold.
    QTRY_COMPARE(rowCodes(lcdWidget->frame(), 0), row0.leftJustified(16));
    QCOMPARE(rowCodes(lcdWidget->frame(), 1), row1.leftJustified(16));
    QCOMPARE(lcdWidget->frame().cursorRow, cursorRow);
    QCOMPARE(lcdWidget->frame().cursorColumn, cursorColumn);
    QCOMPARE(lcdWidget->frame().displayShift, shift);
}

void tst_VirtualDisplay::cursorAndBlink_data()
{
    // The operand of the controller's display on/off instruction: 4 turns the display on, 2 the
    // underline cursor, 1 the blink. So 6 is display and underline, and 3 is both cursor forms
    // with the display off.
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
    // Brings the frame up to date at once, so the plain comparisons below need not wait for the
    // event loop.
    window->refresh();
    const LcdFrame &frame = window->lcd()->frame();
    // The phase is handed to dots(), so both halves of the blink are checked without waiting for a
    // timer. Printing the A moved the cursor on, which is why column 1 is the cursor's cell.
    QCOMPARE(frame.dots(0, 0, blinkPhase), charCell);
    QCOMPARE(frame.dots(0, 1, blinkPhase), cursorCell);
    // The blink starts with the block and alternates from there.
    QCOMPARE(window->lcd()->blinkPhase(), bool(flags & 1));
}

void tst_VirtualDisplay::cgramCharactersAndTheirMirrors()
{
    const CharacterRom::Glyph heart{0x00, 0x0A, 0x1F, 0x1F, 0x0E, 0x04, 0x00, 0x00};
    play("init");
    // Each pattern takes eight bytes of CGRAM, so character 1 starts at address 8. The address
    // steps on by itself after each write, and the eight rows of the heart land at 8 to 15.
    lcd->cgramaddress(1 * 8);       // pattern of character 1
    for (uint8_t row : heart)
        lcd->data4(row | 0xE0);     // bits above the fifth are not dots
    // Setting a DDRAM address comes first: without it the codes would go on into CGRAM as dot
    // rows. Code 9 selects the same pattern as 1, since bit 3 is ignored (9 & 7 = 1). Pattern 2
    // was not written and is expected blank.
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
    // The '|' leaves the cursor at the start of row 1, and 6 is display and underline without
    // blink, so the picture does not depend on the moment it is grabbed.
    play("init print:A| on:6");
    if (!backlight)
        wire->write(0x00);      // enable low: no strobe, only the backlight pin changes
    window->show();
    // Waits for the window to be on screen, so that the widget has been laid out before its dots
    // are located and its picture taken.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->refresh();
    LcdWidget *lcdWidget = window->lcd();
    QCOMPARE(lcdWidget->frame().backlight, backlight);

    QImage image = lcdWidget->grab().toImage();
    LcdWidget::Colours colours = LcdWidget::colours(backlight);
    // Gives the colour at the middle of a dot, away from its edges. dotRect() is in logical
    // coordinates and the grabbed image in device pixels: at a ratio of 2, a centre at (10, 20) is
    // read at (20, 40).
    auto colourAt = [&](int row, int column, int y, int x) {
        QPointF centre = lcdWidget->dotRect(row, column, y, x).center() * image.devicePixelRatio();
        return image.pixelColor(centre.toPoint());
    };
    const CharacterRom::Glyph a = CharacterRom::glyph('A');
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Bit 4 is the leftmost dot: x = 0 tests 0x10 and x = 4 tests 0x01.
            bool lit = a[y] & (0x10 >> x);
            QCOMPARE(colourAt(0, 0, y, x), lit ? colours.dotOn : colours.dotOff);
            // The underline cursor stands at the start of row 1.
            QCOMPARE(colourAt(1, 0, y, x), y == 7 ? colours.dotOn : colours.dotOff);
            // The last cell is blank, so the underline must show in the cursor's cell and not
            // along the whole row.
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
    // With RS on bit 0, E on bit 2 and the backlight on bit 3, 0x0D raises RS and E together and
    // 0x09 drops E alone. The two pulses send two zero nibbles, code 0x00. RS is already high at
    // the second pulse, so the count is 1. The text has no set-up item while the count is zero, as
    // the comparisons above show.
    QTRY_COMPARE(window->status()->text(),
                 QString("Backlight on   Display on   Cursor off   Shift 1   Busy violations 0   Set-up violations 1"));
}

void tst_VirtualDisplay::glassOfEachSize_data()
{
    // An 'A' in the last cell of the glass's last row, at its DDRAM address.
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lastCell");
    // The address is the start of the last row plus its last column. Row 1 starts at 0x40, so 20x2
    // ends at 0x40 + 19 = 0x53. The fourth row carries on where the second leaves the glass: 0x50
    // + 15 = 0x5F for 16x4, 0x54 + 19 = 0x67 for 20x4.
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
    // init() has already started the rig, so this row's bus takes its place before anything is
    // played or read from the window.
    rebuild(builder);
    // The address is written as two hex digits, 15 as "0f". The B at address 0 shows that the
    // first and last cells are told apart, and it leaves the cursor at address 1, away from the
    // cell whose dots are compared.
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
    // Checks that the two ROMs differ at this code; if they did not, the comparison above would
    // pass with the wrong ROM too.
    QVERIFY(frame.dots(0, 0, false) != CharacterRom::glyph(0xC4));
    QCOMPARE(frame.dots(0, 2, false), CharacterRom::glyph(0x10, sim::RomCode::A02));
    // Playing init adds log lines of its own, so just the last three are compared, one for each
    // data write. Their addresses count up from 0x00 as the controller steps on.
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
    // The masks have one bit for each line: 0x20 is bit 5, told as DB5, and 0x80 is bit 7, told as
    // DB7. In the common wiring, data line and expander pin have the same number.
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
    // Nothing is played and nothing waited for: the text has to be there as soon as the window
    // stands on the rebuilt bus.
    QCOMPARE(window->backpack()->text(), text);
}

// A read strobe with the data pins written low while the controller
// drives a 1 on one of them: the two fought, and the status line says so.
void tst_VirtualDisplay::pinConflictsOnTheStatusLine()
{
    // Return home puts the address back on the O, so the read that follows fetches its code, 0x4F.
    // The high nibble, 4, comes first and drives DB6 high against the pin written low. There is
    // one strobe, hence one conflict, and the transfer stays half done: further instructions would
    // be out of step.
    play("init print:O home on:4");
    for (uint8_t pins : {0x0B, 0x0F, 0x0B})     // RS and R/W high, E high, the data pins low
        wire->write(pins);
    QTRY_COMPARE(window->status()->text(),
                 QString("Backlight on   Display on   Cursor off   Shift 0   Busy violations 0   Pin conflicts 1"));
}

// Widgets need a QApplication, which this macro creates before it runs the tests; the guiless
// variant would not do here.
QTEST_MAIN(tst_VirtualDisplay)
#include "tst_virtualdisplay.moc"
