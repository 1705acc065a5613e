// SPDX-License-Identifier: MIT
// The typing window on a modelled LCD1602 on the simulated bus: Print and
// SetCursor, the mirroring of the editor onto the display, and a window
// left alone.
#include "characterrom.h"
#include "displayrig.h"
#include "lcd1602dialog.h"
#include "mirroring.h"

#include <QtTest>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

// Drives a typing window with an editor, a label and a driver on a simulated bus, and compares
// what reaches the modelled display with what the label shows. Text or a cursor position enters
// through Print, SetCursor or the editor. The checks then follow it out through the label, the
// instructions the controller executed, the bytes on the bus, the display memory and the address
// counter. The data slots give inputs with hand-worked expectations, and the test slots set a
// known earlier state and mark the trace before the step they measure. That order matters: what is
// sent before mark() must not count as part of the step.
class tst_LCD1602Dialog : public QObject
{
    Q_OBJECT

private slots:

    // Print and SetCursor
    void printShowsTextAsPassed_data();
    // Qt Test runs the private slots as tests and finds a test's rows by its name with _data
    // added, so the two names must be changed together.
    void printShowsTextAsPassed();
    void setCursorSendsRowTimes64PlusColumn_data();
    void setCursorSendsRowTimes64PlusColumn();
    void newWindowLeavesTheSplash();

    // Mirroring
    void mirroring_data();
    void mirroring();
    void typing_data();
    void typing();
    void oneCellPerCharacter_data();
    void oneCellPerCharacter();
    void europeanRomCells_data();
    void europeanRomCells();

    // Idle
    void idleWindowDrawsNothing_data();
    void idleWindowDrawsNothing();
};

namespace {

// Counts the paint events that a widget gets.
class PaintCounter : public QObject
{
public:
    // Counts from the counter's construction, so a fresh PaintCounter per row starts at zero.
    int paints = 0;

protected:
    // Returns false for each event, so the watched widget still gets it and paints as it would
    // without the counter.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 for a paint event and 0 for any other kind.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

void tst_LCD1602Dialog::printShowsTextAsPassed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QByteArray>("row0");
    QTest::addColumn<QByteArray>("row1");

    // Without a line break no IC0 is sent; the clear alone leaves row 1 blank.
    QTest::newRow("one line writes row 0 only") << "abc" << "I01 I80 'abc'" << QByteArray("abc") << QByteArray();
    QTest::newRow("two lines, lower case kept") << "ab\ncd" << "I01 I80 'ab' IC0 'cd'"
                                                << QByteArray("ab") << QByteArray("cd");
    QTest::newRow("empty text clears") << "" << "I01 I80" << QByteArray() << QByteArray();
    // The move to row 1 is sent even with no character to follow it, unlike for empty text, which
    // stops after I80.
    QTest::newRow("lone line break") << "\n" << "I01 I80 IC0" << QByteArray() << QByteArray();
    // One cell: é has no glyph in the display's character ROM, so the full block.
    QTest::newRow("non-ASCII as UTF-8 bytes") << QString::fromUtf8("é") << "I01 I80 DFF"
                                              << QByteArray("\xFF") << QByteArray();
}

// Unlike text typed in the editor, text given to Print is not upper-cased: the label must hold it
// exactly, and the display gets its characters in the case they came in.
void tst_LCD1602Dialog::printShowsTextAsPassed()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QFETCH(QByteArray, row0);
    QFETCH(QByteArray, row1);

    Rig rig(Rig::WithDisplay);
    // Puts other text on both rows first, so a row that Print failed to clear would show up in the
    // memory checks below.
    rig.editor->setPlainText("old\ntext");
    rig.mark();
    rig.dialog->Print(text);

    QCOMPARE(rig.mirror->text(), text);
    QCOMPARE(rig.executed(), sent);
    // An instruction or a character goes out as two nibbles of six expander writes each, so 12
    // bytes. For "abc" that is I01, I80 and three characters: 5 operations, 60 bytes. A stray
    // write that executes nothing breaks the equation.
    QCOMPARE(rig.sentBytes(), 12 * rig.executedCount());
    // Compares the display memory of the row, which reaches beyond the 16 columns on the glass.
    QCOMPARE(rig.display().controller().ddramRow(0), cells(row0));
    QCOMPARE(rig.display().controller().ddramRow(1), cells(row1));
}

// The byte sent is 0x80 plus row * 64 plus column, with the column held to 39 at most. Row 1
// column 15 gives 64 + 15 = 0x4F, sent as 0xCF.
void tst_LCD1602Dialog::setCursorSendsRowTimes64PlusColumn_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("cursorRow");
    QTest::addColumn<int>("cursorColumn");

    QTest::newRow("row 0 column 0") << 0 << 0 << 0x80 << 0 << 0;
    QTest::newRow("row 1 column 0") << 1 << 0 << 0xC0 << 1 << 0;
    QTest::newRow("row 1 column 15") << 1 << 15 << 0xCF << 1 << 15;
    // The model reports -1 for both cursor row and column when the address lies outside the 16
    // visible columns, though the address itself is valid.
    QTest::newRow("row 0 column 16 is off the glass") << 0 << 16 << 0x90 << -1 << -1;
    QTest::newRow("row 0 column 39, the row's last cell") << 0 << 39 << 0xA7 << -1 << -1;
    // A column past the row's 40 cells keeps the cursor on its last cell.
    QTest::newRow("row 0 column 40 stays on the row's last cell") << 0 << 40 << 0xA7 << -1 << -1;
    // Taken as it is, column 64 would be address 0x40, the first cell of row 1. Held to 39 it is
    // 0x27, sent as 0xA7.
    QTest::newRow("row 0 column 64 stays on row 0, not on row 1") << 0 << 64 << 0xA7 << -1 << -1;
    // Row 1 column 70 would add up to 134, which the driver's seven address bits turn into 6, on
    // row 0. Held to 39 it is 64 + 39 = 0x67, sent as 0xE7.
    QTest::newRow("row 1 column 70 stays on row 1, not on row 0") << 1 << 70 << 0xE7 << -1 << -1;
}

// There is no mark() before the call, so the test relies on the rig's trace being empty once its
// window is set up.
void tst_LCD1602Dialog::setCursorSendsRowTimes64PlusColumn()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, sent);
    QFETCH(int, cursorRow);
    QFETCH(int, cursorColumn);

    Rig rig(Rig::WithDisplay);
    rig.dialog->SetCursor(row, column);
    QCOMPARE(rig.executed(), instruction(sent));
    // One instruction is twelve writes, so nothing else went out. The size_t is there because
    // QCOMPARE wants both sides of the same type.
    QCOMPARE(rig.sentBytes(), size_t(12));
    QCOMPARE(rig.display().controller().cursorRow(), cursorRow);
    QCOMPARE(rig.display().controller().cursorColumn(), cursorColumn);
}

// A window that opens on a display already in use must leave it alone until the user types. The
// rig is built without a window here, so the test brings the display up itself and opens its own
// dialog later.
void tst_LCD1602Dialog::newWindowLeavesTheSplash()
{
    Rig rig;
    rig.lcd.init();
    rig.lcd.displaycontrol(hd44780::DISPLAY_ON, hd44780::CURSOR_ON, hd44780::BLINK_ON);
    // Address 6 puts the three letters in columns 6 to 8 and leaves the address counter at 9, the
    // value checked at the end.
    rig.lcd.ddramaddress(6);
    for (uint8_t c : {0x52, 0x44, 0x59})
        rig.lcd.data4(c);
    // From here on everything counts: attaching the driver, showing the window and its first
    // exposure.
    rig.mark();

    LCD1602Dialog dialog;
    dialog.SetLCD(&rig.lcd);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(rig.sentBytes(), size_t(0));
    QCOMPARE(rig.display().row(0), std::string("      RDY       "));
    // A character written would step the counter and a clear would reset it, so 9 confirms from
    // the controller's side that nothing came.
    QCOMPARE(rig.display().controller().addressCounter(), 9);
    QVERIFY(dialog.findChild<QLabel *>("LCDlabel")->text().isEmpty());
}

// The address is row * 64 plus the number of cells before the cursor, 39 at most. The row and
// column say where the cursor belongs before that limit, so a column here may be 45 or 70.
void tst_LCD1602Dialog::mirroring_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");    // -1: no selection
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("address");

    // All are longer than the 40 cells of a row. The 70 is long enough for a column taken as it
    // is, 65 or 70, to land among row 1's addresses, which start at 64.
    const QString a40(40, 'A'), a45(45, 'a'), a50(50, 'a'), a70(70, 'a');

    QTest::newRow("empty text") << "" << -1 << 0 << "" << 0 << 0 << 0x00;
    QTest::newRow("one line, cursor at its end") << "hello" << -1 << 5 << "HELLO" << 0 << 5 << 0x05;
    QTest::newRow("two lines, start of the text") << "ab\ncd" << -1 << 0 << "AB\nCD" << 0 << 0 << 0x00;
    QTest::newRow("two lines, end of line 0") << "ab\ncd" << -1 << 2 << "AB\nCD" << 0 << 2 << 0x02;
    QTest::newRow("two lines, start of line 1") << "ab\ncd" << -1 << 3 << "AB\nCD" << 1 << 0 << 0x40;
    QTest::newRow("two lines, end of the text") << "ab\ncd" << -1 << 5 << "AB\nCD" << 1 << 2 << 0x42;
    QTest::newRow("three lines, middle line column 1") << "ab\ncd\nef" << -1 << 4 << "CD\nEF" << 0 << 1 << 0x01;
    QTest::newRow("three lines, start of the last line") << "ab\ncd\nef" << -1 << 6 << "CD\nEF" << 1 << 0 << 0x40;
    QTest::newRow("three lines, end of the text") << "ab\ncd\nef" << -1 << 8 << "CD\nEF" << 1 << 2 << 0x42;
    QTest::newRow("trailing newline, before it") << "abc\n" << -1 << 3 << "ABC\n" << 0 << 3 << 0x03;
    QTest::newRow("trailing newline, on the empty last line") << "abc\n" << -1 << 4 << "ABC\n" << 1 << 0 << 0x40;
    // An empty line goes on row 1 under the line before it, even though another line follows: the
    // window is "AB" and a blank row, not a blank row and "CD".
    QTest::newRow("on an empty middle line") << "ab\n\ncd" << -1 << 3 << "AB\n" << 1 << 0 << 0x40;
    QTest::newRow("start of the line after an empty one") << "ab\n\ncd" << -1 << 4 << "\nCD" << 1 << 0 << 0x40;
    // Past the 40 cells that a row holds the cursor stays on the row's last cell.
    QTest::newRow("line of 45, cursor at its end on the row's last cell") << a45 << -1 << 45 << a40 << 0 << 45
                                                                          << 0x27;
    QTest::newRow("line of 50 cut to 40, column 50 on the row's last cell") << a50 << -1 << 50 << a40 << 0 << 50
                                                                            << 0x27;
    // Without the limit the address would be 70, or 0x46, which is column 6 of row 1.
    QTest::newRow("line of 70 alone, column 70 not under the empty row 1") << a70 << -1 << 70 << a40 << 0 << 70
                                                                           << 0x27;
    // Position 52 is 2 characters for "x" and its line break plus 50. The cursor stops at 64 + 39
    // = 0x67.
    QTest::newRow("last line of 50, row 1 column 50 on row 1's last cell") << "x\n" + a50 << -1 << 52 << "X\n" + a40
                                                                           << 1 << 50 << 0x67;
    QTest::newRow("line of 70, column 65 stays on row 0") << a70 + "\nb" << -1 << 65 << a40 + "\nB" << 0 << 65
                                                          << 0x27;
    QTest::newRow("following line cut to 40") << "ab\n" + a50 << -1 << 1 << "AB\n" + a40 << 0 << 1 << 0x01;
    // The first line and its break take 51 positions, so 52 is just after the b: row 1 column 1,
    // address 0x41.
    QTest::newRow("line before the last cut to 40") << a50 + "\nb" << -1 << 52 << a40 + "\nB" << 1 << 1 << 0x41;
    // The display cursor counts the cells before it: after STRASSE, not on its last S.
    QTest::newRow("sharp s becomes SS, column not adjusted") << QString::fromUtf8("straße") << -1 << 6
                                                           << "STRASSE" << 0 << 7 << 0x07;
    // The line has 41 characters. The cut drops the b, and only then does the sharp s become SS,
    // so the label ends up with 41 characters.
    QTest::newRow("cut to 40 before upper-casing") << QString(39, 'a') + QString::fromUtf8("ßb") << -1 << 0
                                                   << QString(39, 'A') + "SS" << 0 << 0 << 0x00;
    // 40 cells of the full block, one per letter.
    QTest::newRow("two-byte letters: the driver keeps 40 bytes") << QString(45, QChar(0xE9)) << -1 << 3
                                                                 << QString(40, QChar(0xC9)) << 0 << 3 << 0x03;
    QTest::newRow("selection: the cursor's end counts, not the anchor") << "ab\ncd" << 0 << 4
                                                                        << "AB\nCD" << 1 << 1 << 0x41;
    QTest::newRow("selection backwards") << "ab\ncd" << 5 << 2 << "AB\nCD" << 0 << 2 << 0x02;
}

void tst_LCD1602Dialog::mirroring()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, pos);
    QFETCH(QString, window);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, address);

    Rig rig(Rig::WithDisplay);
    // Leaves a three-line text with the cursor on its middle line, since position 10 is past
    // "previous" and its break. Label and display thus hold other content before the step under
    // test.
    rig.editor->setPlainText("previous\ntext\nhere");
    rig.placeCursor(10);
    // After setPlainText the cursor already stands at 0, so placing it there would be no move and
    // would mirror nothing. For these rows the setting of the text is itself the measured step.
    if (pos == 0 && anchor < 0) {
        // Setting the text puts the cursor at the start: that move mirrors.
        rig.mark();
        rig.editor->setPlainText(text);
    } else {
        rig.editor->setPlainText(text);
        // Drops what setting the text sent, so only the mirroring caused by the cursor move is
        // compared.
        rig.mark();
        rig.placeCursor(pos, anchor);
    }
    // Checks the premise of the row: if the cursor were elsewhere, the failures below would say
    // nothing about the mirroring.
    QCOMPARE(rig.editor->textCursor().position(), pos);

    QCOMPARE(rig.mirror->text(), window);
    QCOMPARE(rig.executed(), mirrorStep(window, address));
    QCOMPARE(rig.sentBytes(), 12 * rig.executedCount());

    const sim::Lcd1602Module display = rig.display();
    const sim::Hd44780 &lcd = display.controller();
    // The glass shows columns 0 to 15 only while the display is unshifted, which the row
    // comparisons below depend on.
    QCOMPARE(lcd.displayShift(), 0);
    QCOMPARE(display.row(0), visible(displayRow(window, 0)));
    QCOMPARE(display.row(1), visible(displayRow(window, 1)));
    // The same rows again in the display memory, where the cells past column 15 of a long line are
    // checked too.
    QCOMPARE(lcd.ddramRow(0), cells(displayRow(window, 0)));
    QCOMPARE(lcd.ddramRow(1), cells(displayRow(window, 1)));
    QCOMPARE(lcd.addressCounter(), address);
    // The blinking cursor stands where the editor's does, when that is on the glass.
    if (column < 16) {
        // The long-line rows with the cursor past column 39 skip this; for them the address
        // counter above is the check.
        QCOMPARE(lcd.cursorRow(), row);
        QCOMPARE(lcd.cursorColumn(), column);
    }
}

// Keys typed into the editor, one character each: ⏎ Return, ↑ Up, ← Left, ⌫ Backspace.
void tst_LCD1602Dialog::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("address");

    QTest::newRow("one word") << "hello" << "hello" << "HELLO" << 0x05;
    QTest::newRow("three lines, cursor at the end") << "ab⏎cd⏎ef" << "ab\ncd\nef" << "CD\nEF" << 0x42;
    // Going up from the last line to the middle one leaves the window as it is and moves the
    // cursor from row 1 to row 0.
    QTest::newRow("up into the middle line") << "ab⏎cd⏎ef↑" << "ab\ncd\nef" << "CD\nEF" << 0x02;
    // The second Up reaches the first line, so here the window itself moves, to "AB" and "CD".
    QTest::newRow("up into the first line") << "ab⏎cd⏎ef↑↑" << "ab\ncd\nef" << "AB\nCD" << 0x02;
    QTest::newRow("return at the end") << "ab⏎" << "ab\n" << "AB\n" << 0x40;
    QTest::newRow("backspace") << "abc⌫⌫x" << "ax" << "AX" << 0x02;
    // The b goes in before the c, and the cursor stays between them: address 2, not 3.
    QTest::newRow("left, then insert") << "ac←b" << "abc" << "ABC" << 0x02;
    // Five keys give six cells, as the sharp s takes two, so the cursor ends at 6.
    QTest::newRow("non-ASCII letters") << "Grüße" << QString::fromUtf8("Grüße")
                                       << QString::fromUtf8("GRÜSSE") << 0x06;
}

// Sends real key events one at a time, so the window is mirrored from every state in between and
// not just from the finished text.
void tst_LCD1602Dialog::typing()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, window);
    QFETCH(int, address);

    Rig rig(Rig::WithDisplay);
    // Key input needs the window active and the editor focused, so the test stops here if either
    // is missing.
    QVERIFY(rig.showActive());
    QVERIFY(rig.editor->hasFocus());

    int steps = 0;
    // Walks over UTF-16 units. Each key in the rows is one unit, so one pass is one key.
    for (QChar k : keys) {
        // Marked for every key, so the check in the loop sees one key's traffic, and the
        // comparison after the loop sees the last key's alone.
        rig.mark();
        if (k == QChar(0x23CE))
            QTest::keyClick(rig.editor, Qt::Key_Return);
        else if (k == QChar(0x2191))
            QTest::keyClick(rig.editor, Qt::Key_Up);
        else if (k == QChar(0x2190))
            QTest::keyClick(rig.editor, Qt::Key_Left);
        else if (k == QChar(0x232B))
            QTest::keyClick(rig.editor, Qt::Key_Backspace);
        else if (k.unicode() < 0x80)
            QTest::keyClicks(rig.editor, QString(k));
        else    // a key that only brings its text, as an input method does
            QTest::sendKeyEvent(QTest::Click, rig.editor, Qt::Key_unknown, QString(k), Qt::NoModifier);
        // Each key that moves the cursor mirrors once.
        QVERIFY2(rig.executed().startsWith("I01 ") && rig.executed().count("I01") == 1,
                 qPrintable(rig.executed()));
        ++steps;
    }
    QCOMPARE(steps, keys.size());

    QCOMPARE(rig.editor->toPlainText(), text);
    QCOMPARE(rig.mirror->text(), window);
    // The last key must write the whole window again, whatever the keys before it had already put
    // on the display.
    QCOMPARE(rig.executed(), mirrorStep(window, address));
    QCOMPARE(rig.display().row(0), visible(displayRow(window, 0)));
    QCOMPARE(rig.display().row(1), visible(displayRow(window, 1)));
    QCOMPARE(rig.display().controller().addressCounter(), address);
}

// The text and pos count UTF-16 units as the editor does, while the address counts display cells.
// The rows cover where these differ: letters that become two, pairs of units that make one cell,
// and marks that take none.
void tst_LCD1602Dialog::oneCellPerCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos");           // -1: the end of the text
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("row0");   // the cells, as codes of the character ROM
    QTest::addColumn<QByteArray>("row1");
    QTest::addColumn<int>("address");       // the display cursor's

    const QString e = QString::fromUtf8("\u00E9");

    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and C is one.
    QTest::newRow("degree sign, cursor at the end") << "25\u00B0c" << -1 << "25\u00B0C"
                                                    << QByteArray("25\xDF" "C") << QByteArray() << 0x04;
    QTest::newRow("cursor before the degree sign") << "25\u00B0c" << 2 << "25\u00B0C"
                                                   << QByteArray("25\xDF" "C") << QByteArray() << 0x02;
    QTest::newRow("cursor after the degree sign") << "25\u00B0c" << 3 << "25\u00B0C"
                                                  << QByteArray("25\xDF" "C") << QByteArray() << 0x03;
    // GRÜSSE is 6 cells, the space and 25 make 9, the degree sign and C make 11, hence address
    // 0x0B.
    QTest::newRow("temperature with umlaut and sharp s") << "Gr\u00FC\u00DFe 25\u00B0C" << -1
                                                         << "GR\u00DCSSE 25\u00B0C"
                                                         << QByteArray("GR\xF5SSE 25\xDF" "C") << QByteArray() << 0x0B;
    QTest::newRow("sharp s: the cursor after STRASSE") << "stra\u00DFe" << -1 << "STRASSE" << QByteArray("STRASSE")
                                                       << QByteArray() << 0x07;
    // The ROM has them in lower case only; the label shows the capitals.
    QTest::newRow("umlauts in both cases") << "\u00E4\u00F6\u00FC\u00C4\u00D6\u00DC" << -1
                                           << "\u00C4\u00D6\u00DC\u00C4\u00D6\u00DC"
                                           << QByteArray("\xE1\xEF\xF5\xE1\xEF\xF5") << QByteArray() << 0x06;
    QTest::newRow("n with tilde in both cases") << "\u00F1\u00D1" << -1 << "\u00D1\u00D1"
                                                << QByteArray("\xEE\xEE") << QByteArray() << 0x02;
    // Both signs have the Greek capital mu as their upper case, so the label shows the same letter
    // twice while the display gets the code 0xE4.
    QTest::newRow("micro sign and Greek mu") << "\u00B5\u03BC" << -1 << "\u039C\u039C"
                                             << QByteArray("\xE4\xE4") << QByteArray() << 0x02;
    QTest::newRow("arrows") << "\u2192\u2190" << -1 << "\u2192\u2190" << QByteArray("\x7E\x7F") << QByteArray()
                            << 0x02;
    QTest::newRow("middle dot and division sign") << "\u00B7\u00F7" << -1 << "\u00B7\u00F7"
                                                  << QByteArray("\xA5\xFD") << QByteArray() << 0x02;
    QTest::newRow("pi, sigma, final sigma, omega, capital sigma and omega")
        << "\u03C0\u03C3\u03C2\u03C9\u03A3\u03A9" << -1 << "\u03A0\u03A3\u03A3\u03A9\u03A3\u03A9"
        << QByteArray("\xF7\xF6\xF6\xF4\xF6\xF4") << QByteArray() << 0x06;
    QTest::newRow("ohm sign is omega") << "\u2126" << -1 << "\u2126" << QByteArray("\xF4") << QByteArray() << 0x01;
    QTest::newRow("half-width katakana, the voiced mark a cell of its own")
        << "\uFF61\uFF76\uFF9E\uFF9F" << -1 << "\uFF61\uFF76\uFF9E\uFF9F" << QByteArray("\xA1\xB6\xDE\xDF")
        << QByteArray() << 0x04;
    // The bytes are 0x5C and 0x7E, the same that the yen sign and the right arrow are sent as in
    // the rows beside this one.
    QTest::newRow("backslash and tilde keep their codes") << "\\~" << -1 << "\\~" << QByteArray("\\~")
                                                          << QByteArray() << 0x02;
    QTest::newRow("yen sign") << "\u00A5" << -1 << "\u00A5" << QByteArray("\x5C") << QByteArray() << 0x01;
    QTest::newRow("x with a combining macron is the mean") << "x\u0304" << -1 << "X\u0304" << QByteArray("\xF8")
                                                           << QByteArray() << 0x01;
    QTest::newRow("euro sign is the full block") << "5\u20AC" << -1 << "5\u20AC" << QByteArray("5\xFF")
                                                 << QByteArray() << 0x02;
    QTest::newRow("letter outside the ROM is the full block") << e + "t" + e << -1 << "\u00C9T\u00C9"
                                                              << QByteArray("\xFFT\xFF") << QByteArray() << 0x03;
    QTest::newRow("tab is the full block") << "a\tb" << -1 << "A\tB" << QByteArray("A\xFF" "B") << QByteArray()
                                           << 0x03;
    // The text is three units long but fills two cells, so the cursor at the end is at address 2.
    QTest::newRow("emoji, two UTF-16 units, is one cell") << "\U0001F600a" << -1 << "\U0001F600A"
                                                          << QByteArray("\xFF" "A") << QByteArray() << 0x02;
    // Position 2 lies behind both units of the emoji, which is one cell.
    QTest::newRow("cursor after the emoji") << "\U0001F600a" << 2 << "\U0001F600A" << QByteArray("\xFF" "A")
                                            << QByteArray() << 0x01;
    QTest::newRow("a with a combining diaeresis is a-umlaut") << "a\u0308b" << -1 << "A\u0308B"
                                                              << QByteArray("\xE1" "B") << QByteArray() << 0x02;
    // No single character exists for x with an acute accent, so the x goes out alone. The label
    // keeps the mark.
    QTest::newRow("combining mark left over takes no cell") << "x\u0301y" << -1 << "X\u0301Y" << QByteArray("XY")
                                                            << QByteArray() << 0x02;
    QTest::newRow("combining mark at the start of a line takes no cell")
        << "\u0301a" << -1 << "\u0301A" << QByteArray("A") << QByteArray() << 0x01;
    // In UTF-8 a degree sign is two bytes, so a cut at 40 bytes would leave 20 cells. The cursor
    // at 45 is held on cell 39, address 0x27.
    QTest::newRow("row cut to 40 cells, not 40 bytes") << QString(45, QChar(0xB0)) << -1 << QString(40, QChar(0xB0))
                                                       << QByteArray(40, '\xDF') << QByteArray() << 0x27;
    // Each emoji is two units, so a cut at 40 units would leave 20 of them.
    QTest::newRow("row cut to 40 cells, not 40 UTF-16 units")
        << QString("\U0001F600").repeated(45) << -1 << QString("\U0001F600").repeated(40) << QByteArray(40, '\xFF')
        << QByteArray() << 0x27;
    // Normalized, a syllable's initial consonant and vowel are one character.
    QTest::newRow("Hangul letters make one syllable, one cell")
        << QString("\u1100\u1161").repeated(45) << -1 << QString("\u1100\u1161").repeated(40)
        << QByteArray(40, '\xFF') << QByteArray() << 0x27;
    QTest::newRow("second row") << "ab\n\u00B0c" << -1 << "AB\n\u00B0C" << QByteArray("AB") << QByteArray("\xDF" "C")
                                << 0x42;
}

// Each character of the window takes one cell of the display, in the
// controller's character ROM; the label shows the text as typed.
void tst_LCD1602Dialog::oneCellPerCharacter()
{
    QFETCH(QString, text);
    QFETCH(int, pos);
    QFETCH(QString, label);
    QFETCH(QByteArray, row0);
    QFETCH(QByteArray, row1);
    QFETCH(int, address);

    Rig rig(Rig::WithDisplay);
    rig.editor->setPlainText(text);
    rig.mark();
    // The editor's positions are UTF-16 units too, so text.size() is the end of the text even
    // where it holds emoji or combining marks.
    rig.placeCursor(pos < 0 ? text.size() : pos);

    QCOMPARE(rig.mirror->text(), label);
    // A second row, even a blank one, would make the expected sequence include the move to row 1,
    // which is sent only when the text has a line break.
    const QList<QByteArray> rows = label.contains('\n') ? QList<QByteArray>{row0, row1} : QList<QByteArray>{row0};
    QCOMPARE(rig.executed(), mirrorStep(rows, address));
    const sim::Lcd1602Module display = rig.display();
    QCOMPARE(display.controller().ddramRow(0), cells(row0));
    QCOMPARE(display.controller().ddramRow(1), cells(row1));
    QCOMPARE(display.row(0), visible(row0));
    QCOMPARE(display.controller().addressCounter(), address);
}

// The same path on a module with the A02 ROM, whose codes differ. The glass column is separate
// from the label because the ROM may have a letter only in lower case or not at all.
void tst_LCD1602Dialog::europeanRomCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("row0");   // the cells, as codes of the A02 ROM
    QTest::addColumn<QString>("glass");     // what they show, after the virtual display's A02 table

    // The label has the Greek capital mu, but the cell goes out as 0xB5 and the glass shows the
    // micro sign.
    QTest::newRow("temperature and current") << "Gr\u00FC\u00DFe 21\u00B0C \u00B5A" << "GR\u00DCSSE 21\u00B0C \u039CA"
                                             << QByteArray("GR\xDCSSE 21\xB0" "C \xB5" "A")
                                             << "GR\u00DCSSE 21\u00B0C \u00B5A";
    QTest::newRow("umlauts, capitals of their own") << "\u00E4\u00F6\u00FC\u00C4\u00D6\u00DC"
                                                    << "\u00C4\u00D6\u00DC\u00C4\u00D6\u00DC"
                                                    << QByteArray("\xC4\xD6\xDC\xC4\xD6\xDC")
                                                    << "\u00C4\u00D6\u00DC\u00C4\u00D6\u00DC";
    QTest::newRow("Latin-1 letters with accents") << "\u00E9\u00E8\u00E7\u00F1\u00E5\u00F8\u00E6"
                                                  << "\u00C9\u00C8\u00C7\u00D1\u00C5\u00D8\u00C6"
                                                  << QByteArray("\xC9\xC8\xC7\xD1\xC5\xD8\xC6")
                                                  << "\u00C9\u00C8\u00C7\u00D1\u00C5\u00D8\u00C6";
    // The capital in the label has no code of its own here, so the cell falls back to the
    // lower-case letter at 0xFF.
    QTest::newRow("y with diaeresis, its capital outside Latin-1") << "\u00FF" << "\u0178" << QByteArray("\xFF")
                                                                   << "\u00FF";
    QTest::newRow("Cyrillic capitals the ROM has") << "\u0436\u0438\u044F" << "\u0416\u0418\u042F"
                                                   << QByteArray("\x82\x84\xAD") << "\u0416\u0418\u042F";
    // A02 has no full block; 0xFF is its y with diaeresis.
    QTest::newRow("Cyrillic capital the ROM lacks is the black circle")
        << "\u0444" << "\u0424" << QByteArray("\x16") << "\u25CF";
    QTest::newRow("euro sign and katakana are black circles") << "\u20AC\uFF71" << "\u20AC\uFF71"
                                                              << QByteArray("\x16\x16") << "\u25CF\u25CF";
    // Pi is the one that differs: capital in the label, lower case on the glass, code 0x93.
    QTest::newRow("Greek capitals, and those the ROM has in lower case")
        << "\u03B3\u03B8\u03C9\u03C0\u03C3\u03C2" << "\u0393\u0398\u03A9\u03A0\u03A3\u03A3"
        << QByteArray("\x92\x99\x9A\x93\x94\x94") << "\u0393\u0398\u03A9\u03C0\u03A3\u03A3";
    QTest::newRow("signs of Latin-1") << "\u00A3\u00A7\u00BD\u00BF" << "\u00A3\u00A7\u00BD\u00BF"
                                      << QByteArray("\xA3\xA7\xBD\xBF") << "\u00A3\u00A7\u00BD\u00BF";
    QTest::newRow("backslash and tilde as themselves, arrows and the house")
        << "\\~\u2192\u2190\u2302" << "\\~\u2192\u2190\u2302" << QByteArray("\\~\x1A\x1B\x7F")
        << "\\~\u2192\u2190\u2302";
}

// On a module with the European ROM each character goes as that ROM's
// code, and the glass shows what the label shows (as far as the ROM has it).
void tst_LCD1602Dialog::europeanRomCells()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(QByteArray, row0);
    QFETCH(QString, glass);

    // The 0 is the error for the bus transfers, none here; it has to be given to reach the ROM
    // argument after it.
    Rig rig(Rig::WithDisplay, 0, sim::RomCode::A02);
    rig.editor->setPlainText(text);
    rig.mark();
    rig.placeCursor(text.size());

    QCOMPARE(rig.mirror->text(), label);
    // These texts are one line of fewer than 40 cells with the cursor at the end, so the address
    // is simply the number of cells: 14 for the temperature and current.
    QCOMPARE(rig.executed(), mirrorStep(QList<QByteArray>{row0}, charactermap::cellCount(label)));
    QCOMPARE(rig.display().controller().ddramRow(0), cells(row0));
    QString shown;
    // The cast matters for codes from 0x80 up: where char is signed, 0xDC would otherwise be a
    // negative number.
    for (char code : rig.display().row(0))
        shown += CharacterRom::text(uint8_t(code), sim::RomCode::A02);
    // The row always comes back at full width, so the expected text is padded with spaces to
    // match.
    QCOMPARE(shown, glass.leftJustified(sim::Hd44780::COLUMNS));
}

void tst_LCD1602Dialog::idleWindowDrawsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a line typed") << "hello";
    // 1 << 20 is 1048576 characters without a line break, so the editor has a single huge line to
    // lay out whenever it draws.
    QTest::newRow("a pasted megabyte on one line") << QString(1 << 20, 'a');
}

// Once the text is drawn, a window left alone draws nothing more: the
// editor's caret does not blink, so a long line is not laid out and drawn
// again twice a second (the display's own cursor blinks).
void tst_LCD1602Dialog::idleWindowDrawsNothing()
{
    QFETCH(QString, text);
    Rig rig(Rig::WithoutDisplay);
    // A caret blinks only in a focused editor, so without an active window the test would pass
    // without testing anything.
    QVERIFY(rig.showActive());
    rig.editor->insertPlainText(text);
    // A real key after the inserted text puts the editor in the state that typing leaves it in.
    // The x also serves as the mark looked for at the end.
    QTest::keyClick(rig.editor, Qt::Key_X);
    // Lets the pending paints happen before the counter is installed, as these are the drawing of
    // the text and not idle repaints.
    QCoreApplication::processEvents();

    PaintCounter counter;
    // A QTextEdit draws its text on its viewport, so the paint events have to be counted there and
    // not on the editor itself.
    rig.editor->viewport()->installEventFilter(&counter);
    // Longer than two blinks of the caret at Qt's usual rate.
    QTest::qWait(1200);
    // Any repaint at all in the wait fails the test, whatever its cause.
    QCOMPARE(counter.paints, 0);
    // Shows that the editor had taken the key, so the quiet was not that of a window that got no
    // input.
    QVERIFY(rig.editor->toPlainText().endsWith("x"));
}

// The widgets need a full QApplication, which this macro creates before it runs the tests. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(tst_LCD1602Dialog)
#include "tst_lcd1602dialog.moc"
