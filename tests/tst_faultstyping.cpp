// SPDX-License-Identifier: MIT
// The typing window against a module unplugged while typing, a loose
// contact, a module that loses power, huge pastes and text that the display
// cannot show as such: the label keeps mirroring, the display comes back
// once the wire works, every row gets at most 40 bytes, and only the display
// is written to.
#include "displayrig.h"
#include "lcd1602dialog.h"
#include "mirroring.h"

#include <QtTest>
#include <QLabel>
#include <QTextEdit>

#include <atomic>

namespace {

constexpr int LINE = Rig::LINE;

// What the controller executes when the driver brings it back: the init
// sequence from its fourth nibble on (the first three may complete whatever
// the controller held), then the display on with cursor and blink.
const QString RECOVERY = "I2F I28 I08 I01 I06 I0F";

// The display after a keystroke that should show `window` with the cursor
// at `cursor`: lit with cursor and blink, in step, showing the window.
void verifyShows(Rig &rig, const QString &window, int cursor)
{
    const sim::Lcd1602Module module = rig.display();
    const sim::Hd44780 &lcd = module.controller();
    QCOMPARE(rig.mirror->text(), window);
    QVERIFY(lcd.displayOn());
    QVERIFY(lcd.cursorOn());
    QVERIFY(lcd.blinkOn());
    QVERIFY(!lcd.eightBit());
    QVERIFY(lcd.twoLines());
    QVERIFY(!lcd.awaitingLowNibble());
    QVERIFY(module.backlight());
    QCOMPARE(lcd.ddramRow(0), cells(displayRow(window, 0)));
    QCOMPARE(lcd.ddramRow(1), cells(displayRow(window, 1)));
    QCOMPARE(lcd.addressCounter(), cursor);
    QCOMPARE(lcd.displayShift(), 0);
}

// How a label of the same size, font and layout shows `text` as plain text.
QImage asPlainText(const QLabel *label, const QString &text)
{
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setAlignment(label->alignment());
    plain.setMargin(label->margin());
    plain.setFont(label->font());
    plain.resize(label->size());
    plain.setText(text);
    return plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString numberedLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << QString("line %1").arg(i, 5, 10, QChar('0'));
    return lines.join('\n');
}

}  // namespace

class tst_FaultsTyping : public QObject
{
    Q_OBJECT

private slots:
    void unpluggedWhileTyping_data();
    void unpluggedWhileTyping();
    void looseContact_data();
    void looseContact();
    void buttonAfterFailureShowsTheText_data();
    void buttonAfterFailureShowsTheText();
    void shiftAfterFailedButton_data();
    void shiftAfterFailedButton();
    void largePaste_data();
    void largePaste();
    void unusualText_data();
    void unusualText();
    void markupShowsAsTyped_data();
    void markupShowsAsTyped();
};

void tst_FaultsTyping::unpluggedWhileTyping_data()
{
    QTest::addColumn<int>("through");       // transfers that still go through

    // One step for "AB\nCDE": Clear, 0x80, A, B, 0xC0, C, D, E, cursor;
    // twelve transfers each.
    QTest::newRow("unplugged before the keystroke") << 0;
    QTest::newRow("unplugged after Clear Display") << 12;
    QTest::newRow("unplugged after the first character") << 36;
    QTest::newRow("unplugged after the whole step") << 108;
    QTest::newRow("unplugged with the enable line high") << 42;
    QTest::newRow("unplugged between the two nibbles of a character") << 44;
}

// The module goes away in the middle of typing and comes back: meanwhile
// the label keeps mirroring and only the module is written to; the first
// keystroke after it is back brings the controller back (init, display on
// with cursor and blink) and sends the whole window again, whatever state
// the lost transfers left it in.
void tst_FaultsTyping::unpluggedWhileTyping()
{
    QFETCH(int, through);

    Rig rig(Rig::WithDisplay);
    rig.editor->setPlainText("ab\ncd");
    rig.placeCursor(5);
    rig.editor->setFocus();

    rig.mark();
    rig.bus->failTransfers(LINE, EIO, through);
    QTest::keyClicks(rig.editor, "ef");
    QCOMPARE(rig.mirror->text(), QString("AB\nCDEF"));
    QCOMPARE(rig.sends(true), through);
    QVERIFY(rig.sends(false) > 0);
    QCOMPARE(rig.strayTransfers(), QString());

    rig.bus->restoreTransfers(LINE);
    rig.mark();
    QTest::keyClicks(rig.editor, "g");
    QCOMPARE(rig.sends(false), 0);
    QCOMPARE(rig.strayTransfers(), QString());
    QVERIFY2(rig.executed().endsWith(RECOVERY + " " + mirrorStep("AB\nCDEFG", 0x45)), qPrintable(rig.executed()));
    verifyShows(rig, "AB\nCDEFG", 0x45);
}

void tst_FaultsTyping::looseContact_data()
{
    QTest::addColumn<int>("first");         // the first transfer that fails, 0 the first of the typing
    QTest::addColumn<int>("last");          // the last one
    QTest::addColumn<bool>("powerLost");    // the module was without power meanwhile

    // Typing "a" to "j" makes 1020 transfers: the n-th letter Clear, 0x80,
    // n letters, the cursor, twelve transfers each (the first letter 0 to
    // 47, the second 48 to 107, the tenth 864 to 1019), unless the driver
    // brings the controller back; that is init, 69 transfers, and the
    // display control, 12, before the operation.
    QTest::newRow("200-260, across whole characters") << 200 << 260 << false;
    QTest::newRow("404 alone, the enable pulse of a nibble") << 404 << 404 << false;
    QTest::newRow("400-1100") << 400 << 1100 << false;
    QTest::newRow("401-1101") << 401 << 1101 << false;
    QTest::newRow("403-1103") << 403 << 1103 << false;
    QTest::newRow("403-700") << 403 << 700 << false;
    QTest::newRow("inside a nibble: its data write") << 25 << 25 << false;
    QTest::newRow("across the enable pulse") << 27 << 29 << false;
    QTest::newRow("between the two nibbles of a character") << 29 << 31 << false;
    QTest::newRow("a whole character and its neighbours' halves") << 30 << 53 << false;
    QTest::newRow("ending in the re-initialisation's bare nibbles") << 13 << 45 << false;
    QTest::newRow("ending in the re-initialisation's instructions") << 13 << 90 << false;
    QTest::newRow("ending in the display control after it") << 13 << 110 << false;
    QTest::newRow("starting in a re-initialisation") << 13 << 13 << false;
    QTest::newRow("power lost for one character") << 24 << 35 << true;
    QTest::newRow("power lost for a nibble") << 404 << 408 << true;
    QTest::newRow("power lost over several keystrokes") << 200 << 900 << true;
}

// A loose wire: the transfers of a stretch fail, then the wire works again.
// Ten letters, then two more, then on until a keystroke has started with
// the wire working: each keystroke that does shows the right window, on a
// display that is on, with cursor and blink, in step.
void tst_FaultsTyping::looseContact()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, powerLost);

    Rig rig(Rig::WithDisplay);
    rig.editor->setFocus();
    rig.mark();
    rig.bus->failTransfersBetween(LINE, first, last, ENXIO);
    // The module regains power as the contact is made again: after the
    // window's last transfer, before the next one.
    std::atomic<int> transfers{0};
    if (powerLost)
        rig.bus->setListener([&rig, &transfers, last] {
            if (transfers++ == last)
                rig.bus->powerCycle(LINE, Rig::ADDRESS);
        });

    const int failures = last - first + 1;
    const QString letters = "abcdefghijklmnopqrstuvwxyz";
    int failed = 0;
    int shown = 0;
    QString typed;
    for (int i = 0; i < letters.size() && (i < 12 || shown == 0); ++i) {
        const bool wireWorks = failed == failures;
        rig.mark();
        QTest::keyClicks(rig.editor, letters.mid(i, 1));
        failed += rig.sends(false);
        typed += letters.at(i).toUpper();
        QCOMPARE(rig.mirror->text(), typed);
        QCOMPARE(rig.strayTransfers(), QString());
        if (!wireWorks)
            continue;
        QCOMPARE(rig.sends(false), 0);
        QVERIFY2(rig.executed().endsWith(mirrorStep(typed, typed.size())), qPrintable(rig.executed()));
        verifyShows(rig, typed, typed.size());
        ++shown;
    }
    rig.bus->setListener(nullptr);
    QCOMPARE(failed, failures);
    QVERIFY2(shown > 0, "the wire did not work again while typing");
}

void tst_FaultsTyping::buttonAfterFailureShowsTheText_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("address");   // the address counter after the button
    QTest::addColumn<int>("shift");     // the display shift after it

    QTest::newRow("Home") << "HomeButton" << 0x00 << 0;
    QTest::newRow("Left") << "LeftButton" << 0x43 << 1;
    QTest::newRow("Right") << "RigthButton" << 0x43 << hd44780::ROW_CELLS - 1;
}

// A keystroke whose transfers all failed leaves the label showing its text
// and the display a re-initialisation away from it. When the next thing the
// user does is a button, the driver brings the controller back, writes the
// text and the cursor again, and then carries out the button's instruction.
void tst_FaultsTyping::buttonAfterFailureShowsTheText()
{
    QFETCH(QString, button);
    QFETCH(int, address);
    QFETCH(int, shift);

    Rig rig(Rig::WithDisplay);
    QVERIFY(rig.showActiveWith("ab\ncd", 5));
    rig.editor->setFocus();
    rig.bus->failTransfers(LINE, EIO);
    QTest::keyClicks(rig.editor, "e");
    QCOMPARE(rig.mirror->text(), QString("AB\nCDE"));
    rig.bus->restoreTransfers(LINE);

    rig.mark();
    rig.click(qPrintable(button));
    QCOMPARE(rig.sends(false), 0);
    QCOMPARE(rig.strayTransfers(), QString());
    QVERIFY2(rig.executed().contains(RECOVERY + " I80 'AB' IC0 'CDE' IC3 I"), qPrintable(rig.executed()));
    const sim::Lcd1602Module module = rig.display();
    const sim::Hd44780 &lcd = module.controller();
    QVERIFY(lcd.displayOn() && lcd.cursorOn() && lcd.blinkOn());
    QCOMPARE(lcd.ddramRow(0), cells("AB"));
    QCOMPARE(lcd.ddramRow(1), cells("CDE"));
    QCOMPARE(lcd.addressCounter(), address);
    QCOMPARE(lcd.displayShift(), shift);
    QCOMPARE(rig.mirror->text(), QString("AB\nCDE"));
}

void tst_FaultsTyping::shiftAfterFailedButton_data()
{
    QTest::addColumn<QString>("clicks");    // L Left, R Right, H Home; * before one whose transfers all fail
    QTest::addColumn<int>("shift");         // the display shift at the end, cells to the left

    QTest::newRow("Right, Right, a failed Right, Left") << "RR*RL" << hd44780::ROW_CELLS - 2;
    QTest::newRow("three Lefts, a failed Left, Right") << "LLL*LR" << 3;
    QTest::newRow("a failed Right, Left") << "*RL" << 0;
    QTest::newRow("a failed Left, Left") << "*LL" << 2;
    QTest::newRow("past half the row: restored the shorter way round")
        << QString(22, 'L') + "*LR" << 22;
    QTest::newRow("Home after a failed Right undoes the shift") << "RR*RH" << 0;
}

// Left and Right after a button whose transfers failed: the recovery
// brings back the shift that the clicks add up to, so that the glass shows
// the part of the row that it would have shown without the failure.
void tst_FaultsTyping::shiftAfterFailedButton()
{
    QFETCH(QString, clicks);
    QFETCH(int, shift);

    Rig rig(Rig::WithDisplay);
    QVERIFY(rig.showActiveWith("abc", 3));
    bool fail = false;
    for (QChar click : clicks) {
        if (click == '*') {
            fail = true;
            continue;
        }
        if (fail)
            rig.bus->failTransfers(LINE, EIO);
        rig.click(click == 'L' ? "LeftButton" : click == 'R' ? "RigthButton" : "HomeButton");
        if (fail)
            rig.bus->restoreTransfers(LINE);
        fail = false;
    }

    const sim::Lcd1602Module module = rig.display();
    const sim::Hd44780 &lcd = module.controller();
    QCOMPARE(lcd.displayShift(), shift);
    QCOMPARE(lcd.ddramRow(0), cells("ABC"));
    const std::string row = cells("ABC");
    std::string glass;
    for (int i = 0; i < sim::Hd44780::COLUMNS; ++i)
        glass += row[size_t((i + shift) % hd44780::ROW_CELLS)];
    QCOMPARE(module.row(0), glass);
    QCOMPARE(rig.mirror->text(), QString("ABC"));
}

void tst_FaultsTyping::largePaste_data()
{
    QTest::addColumn<QString>("before");    // text in the editor before the paste
    QTest::addColumn<int>("at");            // cursor position of the paste
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("attach");
    QTest::addColumn<QString>("window");    // the window after the paste
    QTest::addColumn<int>("cursor");        // its display address
    QTest::addColumn<QString>("topWindow"); // the window at the start of the text

    QString mega;
    mega.reserve(1 << 20);
    while (mega.size() < (1 << 20))
        mega += "abcdefghijklmnopqrstuvwxyz0123456789-=;,";    // 40 characters
    mega.truncate(1 << 20);
    const QString firstForty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-=;,";
    const QString lines = numberedLines(100000);

    // Column 1048576 of row 0: the cursor on the row's last cell, 0x27.
    QTest::newRow("1 MB on one line") << "" << 0 << mega << true << firstForty << 0x27 << firstForty;
    QTest::newRow("1 MB on one line, without a display") << "" << 0 << mega << false << firstForty << 0x27
                                                         << firstForty;
    QTest::newRow("100 000 lines") << "" << 0 << lines << true << "LINE 99998\nLINE 99999" << 0x4A
                                   << "LINE 00000\nLINE 00001";
    QTest::newRow("100 000 lines into the middle of a line")
        << "xy" << 1 << lines << true << "LINE 99998\nLINE 99999Y" << 0x4A << "XLINE 00000\nLINE 00001";
    QTest::newRow("100 000 lines, without a display") << "" << 0 << lines << false << "LINE 99998\nLINE 99999"
                                                      << 0x4A << "LINE 00000\nLINE 00001";
}

// A paste is one cursor move, so one mirroring step over the whole text.
void tst_FaultsTyping::largePaste()
{
    QFETCH(QString, before);
    QFETCH(int, at);
    QFETCH(QString, pasted);
    QFETCH(bool, attach);
    QFETCH(QString, window);
    QFETCH(int, cursor);
    QFETCH(QString, topWindow);

    Rig rig(attach ? Rig::WithDisplay : Rig::WithoutDisplay);
    rig.editor->setPlainText(before);
    rig.placeCursor(at);
    rig.editor->setFocus();

    rig.mark();
    rig.editor->insertPlainText(pasted);
    QCOMPARE(rig.editor->textCursor().position(), at + pasted.size());
    QCOMPARE(rig.mirror->text(), window);
    if (attach)
        QCOMPARE(rig.executed(), mirrorStep(window, cursor));
    else
        QVERIFY(rig.bus->journal().empty());

    // To the start of the text and back to its end.
    rig.mark();
    QTest::keyClick(rig.editor, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(rig.editor->textCursor().position(), 0);
    QCOMPARE(rig.mirror->text(), topWindow);
    QTest::keyClick(rig.editor, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(rig.mirror->text(), window);
    QCOMPARE(rig.strayTransfers(), QString());
    if (!attach) {
        QVERIFY(rig.bus->journal().empty());
        return;
    }
    const sim::Lcd1602Module display = rig.display();
    const sim::Hd44780 &lcd = display.controller();
    QCOMPARE(lcd.ddramRow(0), cells(displayRow(window, 0)));
    QCOMPARE(lcd.ddramRow(1), cells(displayRow(window, 1)));
}

void tst_FaultsTyping::unusualText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("window");    // in the label
    QTest::addColumn<QByteArray>("row0");   // on the display
    QTest::addColumn<QByteArray>("row1");
    QTest::addColumn<int>("cursor");

    const QString grin = QString::fromUtf8("\xf0\x9f\x98\x80");    // U+1F600, a surrogate pair
    const QByteArray block(1, '\xff');                               // the full block, 0xFF
    const QString nul(QChar(0));

    // Every character takes one cell, whatever it takes in UTF-16 or UTF-8;
    // one that the display's ROM has no glyph for is the full block.
    QTest::newRow("emoji: 20 fill the 40 units, 10 the 40 bytes")
        << grin.repeated(45) << 90 << grin.repeated(40) << block.repeated(40) << QByteArray() << 0x27;
    QTest::newRow("surrogate pair cut at column 40")
        << QString(39, 'a') + grin + "b" << 42 << QString(39, 'A') + grin << QByteArray(39, 'A') + block
        << QByteArray() << 0x27;
    QTest::newRow("surrogate pair cut at column 40 of row 1")
        << "x\n" + QString(39, 'a') + grin << 43 << "X\n" + QString(39, 'A') + grin << QByteArray("X")
        << QByteArray(39, 'A') + block << 0x40 + 39;
    QTest::newRow("letters beyond the BMP are upper-cased")
        << QString::fromUtf8("\xf0\x90\x90\xa8\xf0\x90\x90\xa9") << 4
        << QString::fromUtf8("\xf0\x90\x90\x80\xf0\x90\x90\x81") << block.repeated(2) << QByteArray() << 0x02;
    // 45 letters with a combining acute: 40 cells, each accent with its
    // letter, the label as typed.
    QTest::newRow("combining marks")
        << QString::fromUtf8("e\xcc\x81").repeated(45) << 90 << QString::fromUtf8("E\xcc\x81").repeated(40)
        << block.repeated(40) << QByteArray() << 0x27;
    QTest::newRow("right-to-left text in typing order")
        << QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7") << 0
        << QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7")
        << block.repeated(4) << block.repeated(5) << 0x00;
    // A NUL is a character like any other without a glyph: one full block,
    // and the row goes on after it.
    QTest::newRow("NUL in row 0: a block, the row goes on")
        << "ab" + nul + "cd\nef" << 0 << "AB" + nul + "CD\nEF" << "AB" + block + "CD" << QByteArray("EF") << 0x00;
    QTest::newRow("NUL in row 1: a block, the row goes on")
        << "ab\ncd" + nul + "ef" << 8 << "AB\nCD" + nul + "EF" << QByteArray("AB") << "CD" + block + "EF" << 0x45;
    QTest::newRow("NUL as the first character") << nul + "ab" << 3 << nul + "AB" << block + "AB" << QByteArray()
                                                << 0x03;
}

void tst_FaultsTyping::unusualText()
{
    QFETCH(QString, text);
    QFETCH(int, pos);
    QFETCH(QString, window);
    QFETCH(QByteArray, row0);
    QFETCH(QByteArray, row1);
    QFETCH(int, cursor);

    Rig rig(Rig::WithDisplay);
    rig.editor->setPlainText("previous\ntext");
    rig.placeCursor(7);
    if (pos == 0) {
        // Setting the text puts the cursor at the start: that move mirrors.
        rig.mark();
        rig.editor->setPlainText(text);
    } else {
        rig.editor->setPlainText(text);
        rig.mark();
        rig.placeCursor(pos);
    }
    QCOMPARE(rig.editor->textCursor().position(), pos);

    QCOMPARE(rig.mirror->text(), window);
    const QList<QByteArray> rows = window.contains('\n') ? QList<QByteArray>{row0, row1} : QList<QByteArray>{row0};
    QCOMPARE(rig.executed(), mirrorStep(rows, cursor));
    const sim::Lcd1602Module display = rig.display();
    const sim::Hd44780 &lcd = display.controller();
    QCOMPARE(lcd.ddramRow(0), cells(row0));
    QCOMPARE(lcd.ddramRow(1), cells(row1));
    QCOMPARE(lcd.busyViolations(), 0);
    QCOMPARE(rig.strayTransfers(), QString());
}

void tst_FaultsTyping::markupShowsAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("window");

    QTest::newRow("plain text") << "hello\nworld" << "HELLO\nWORLD";
    QTest::newRow("bold tags") << "a<b>c</b>" << "A<B>C</B>";
    QTest::newRow("line break tag") << "x<br>y" << "X<BR>Y";
    QTest::newRow("comment") << "a<!-- b -->c" << "A<!-- B -->C";
    QTest::newRow("image tag") << "<img src=x>" << "<IMG SRC=X>";
    QTest::newRow("entity") << "&amp; <i>" << "&AMP; <I>";
}

// The label mirrors the display's characters: text that looks like markup
// shows as typed, as it does on the display.
void tst_FaultsTyping::markupShowsAsTyped()
{
    QFETCH(QString, text);
    QFETCH(QString, window);

    Rig rig(Rig::WithDisplay);
    rig.editor->setPlainText(text);
    rig.placeCursor(text.size());
    QCOMPARE(rig.mirror->text(), window);
    QCOMPARE(rig.mirror->grab().toImage().convertToFormat(QImage::Format_RGB32), asPlainText(rig.mirror, window));
    QCOMPARE(QByteArray::fromStdString(rig.display().row(0)).trimmed(), window.section('\n', 0, 0).toLatin1().left(16));
}

QTEST_MAIN(tst_FaultsTyping)
#include "tst_faultstyping.moc"
