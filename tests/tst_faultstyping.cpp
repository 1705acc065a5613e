// SPDX-License-Identifier: MIT
// The typing window against a module unplugged while typing, huge pastes
// and text that the display cannot show as such: the label keeps mirroring,
// every row gets at most 40 bytes, and only the display is written to.
#include "fixture.h"
#include "lcd1602dialog.h"

#include <QtTest>
#include <QLabel>
#include <QTextEdit>

namespace {

constexpr int LINE = Rig::LINE;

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
    QTest::addColumn<bool>("byteBoundary"); // the last one ends a whole byte

    // One step for "AB\nCDE": Clear, 0x80, A, B, 0xC0, C, D, E, cursor;
    // twelve transfers each.
    QTest::newRow("unplugged before the keystroke") << 0 << true;
    QTest::newRow("unplugged after Clear Display") << 12 << true;
    QTest::newRow("unplugged after the first character") << 36 << true;
    QTest::newRow("unplugged after the whole step") << 108 << true;
    QTest::newRow("unplugged with the enable line high") << 42 << false;
    QTest::newRow("unplugged between the two nibbles of a character") << 44 << false;
}

// The module goes away in the middle of typing and comes back: meanwhile
// the label keeps mirroring and every transfer fails once, unretried; the
// first keystroke after it is back sends the whole window again.
void tst_FaultsTyping::unpluggedWhileTyping()
{
    QFETCH(int, through);
    QFETCH(bool, byteBoundary);

    Rig rig(Rig::WithDisplay);
    rig.editor->setPlainText("ab\ncd");
    rig.placeCursor(5);
    rig.editor->setFocus();

    rig.mark();
    rig.bus->failTransfers(LINE, EIO, through);
    QTest::keyClicks(rig.editor, "ef");
    QCOMPARE(rig.mirror->text(), QString("AB\nCDEF"));
    QCOMPARE(rig.sends(true), through);
    // Two steps of 9 and 10 instructions, made in full although they failed.
    QCOMPARE(rig.sends(true) + rig.sends(false), 12 * (9 + 10));
    QCOMPARE(rig.strayTransfers(), QString());

    rig.bus->restoreTransfers(LINE);
    const sim::Lcd1602Module before = rig.display();
    rig.mark();
    QTest::keyClicks(rig.editor, "g");
    QCOMPARE(rig.mirror->text(), QString("AB\nCDEFG"));
    QCOMPARE(rig.sends(false), 0);
    QCOMPARE(rig.sends(true), 12 * 11);
    QCOMPARE(rig.strayTransfers(), QString());

    if (!byteBoundary) {
        // The module latched half a byte, or latches a stray nibble when the
        // enable line drops on the first transfer back: the controller is
        // then a nibble out of step with the driver, which cannot notice.
        QVERIFY(before.controller().awaitingLowNibble() || (before.pins() & 0x04));
        return;
    }
    const sim::Lcd1602Module after = rig.display();
    QCOMPARE(rig.executed(), mirrorStep("AB\nCDEFG", 0x45));
    QCOMPARE(after.row(0), std::string("AB              "));
    QCOMPARE(after.row(1), std::string("CDEFG           "));
    QCOMPARE(after.controller().addressCounter(), 0x45);
    QCOMPARE(after.controller().displayShift(), 0);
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

    // Column 1048576 of row 0 is sent as address 1048576 cut to 7 bits: 0x00.
    QTest::newRow("1 MB on one line") << "" << 0 << mega << true << firstForty << 0x00 << firstForty;
    QTest::newRow("1 MB on one line, without a display") << "" << 0 << mega << false << firstForty << 0x00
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
    const QByteArray grinBytes("\xf0\x9f\x98\x80");
    const QString highHalf(QChar(grin.at(0)));

    QTest::newRow("emoji: 20 fill the 40 units, 10 the 40 bytes")
        << grin.repeated(25) << 50 << grin.repeated(20) << grinBytes.repeated(10) << QByteArray() << 0x32;
    // The cut leaves the first half of the pair, which goes out as '?'.
    QTest::newRow("surrogate pair cut at column 40")
        << QString(39, 'a') + grin + "b" << 42 << QString(39, 'A') + highHalf << QByteArray(39, 'A') + "?"
        << QByteArray() << 42;
    QTest::newRow("surrogate pair cut at column 40 of row 1")
        << "x\n" + QString(39, 'a') + grin << 43 << "X\n" + QString(39, 'A') + highHalf << QByteArray("X")
        << QByteArray(39, 'A') + "?" << 0x40 + 41;
    QTest::newRow("letters beyond the BMP are upper-cased")
        << QString::fromUtf8("\xf0\x90\x90\xa8\xf0\x90\x90\xa9") << 4
        << QString::fromUtf8("\xf0\x90\x90\x80\xf0\x90\x90\x81") << QByteArray("\xf0\x90\x90\x80\xf0\x90\x90\x81")
        << QByteArray() << 0x04;
    // 20 pairs of letter and combining acute are 60 bytes: the row ends
    // after the 14th letter, before its accent.
    QTest::newRow("combining marks")
        << QString::fromUtf8("e\xcc\x81").repeated(30) << 60 << QString::fromUtf8("E\xcc\x81").repeated(20)
        << QByteArray("E\xcc\x81").repeated(13) + "E" << QByteArray() << 0x3C;
    QTest::newRow("right-to-left text in typing order")
        << QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7") << 0
        << QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7")
        << QByteArray("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d") << QByteArray("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7")
        << 0x00;
    const QString nul(QChar(0));
    QTest::newRow("NUL ends row 0 on the display") << "ab" + nul + "cd\nef" << 0 << "AB" + nul + "CD\nEF"
                                                    << QByteArray("AB") << QByteArray("EF") << 0x00;
    QTest::newRow("NUL ends row 1 on the display") << "ab\ncd" + nul + "ef" << 8 << "AB\nCD" + nul + "EF"
                                                    << QByteArray("AB") << QByteArray("CD") << 0x45;
    QTest::newRow("NUL as the first character") << nul + "ab" << 3 << nul + "AB" << QByteArray() << QByteArray()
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
