// SPDX-License-Identifier: MIT
// The typing window's buttons on a modelled LCD1602 on the simulated bus:
// Home, Clear, Left and Right on the display, each without a display, and
// Exit.
#include "displayrig.h"
#include "lcd1602dialog.h"
#include "mirroring.h"

#include <QtTest>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

class tst_TypingButtons : public QObject
{
    Q_OBJECT

private slots:
    void homeKeepsTextAndHomesCursor();
    void clearEmptiesEditorAndDisplay_data();
    void clearEmptiesEditorAndDisplay();
    void shiftMovesTheVisibleWindow_data();
    void shiftMovesTheVisibleWindow();
    void withoutDisplay_data();
    void withoutDisplay();
    void exitEndsTheEventLoop_data();
    void exitEndsTheEventLoop();
};

void tst_TypingButtons::homeKeepsTextAndHomesCursor()
{
    Rig rig(Rig::WithDisplay);
    QVERIFY(rig.showActiveWith("ab\ncd", 5));
    // Position 5 is column 2 of the second line. That row starts at 0x40, so the address is 0x42.
    QCOMPARE(rig.display().controller().addressCounter(), 0x42);

    rig.mark();
    rig.click("HomeButton");
    // Home is the single instruction 0x02. No text is sent again, so both rows and the mirror must
    // stay as they were.
    QCOMPARE(rig.executed(), QString("I02"));
    QCOMPARE(rig.sentBytes(), size_t(12));
    QCOMPARE(rig.display().row(0), visible("AB"));
    QCOMPARE(rig.display().row(1), visible("CD"));
    // The two cursors part here: the display's goes to 0x00 while the editor's stays at 5.
    QCOMPARE(rig.display().controller().addressCounter(), 0x00);
    QCOMPARE(rig.editor->textCursor().position(), 5);
    QCOMPARE(rig.mirror->text(), QString("AB\nCD"));
    QVERIFY(rig.editor->hasFocus());

    // The next cursor move places the display's cursor again.
    QTest::keyClick(rig.editor, Qt::Key_Left);
    // Left takes the editor from position 5 to 4, column 1 of the second row: 0x40 + 1.
    QCOMPARE(rig.display().controller().addressCounter(), 0x41);
}

void tst_TypingButtons::clearEmptiesEditorAndDisplay_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("with text") << "ab\ncd";
    // Clearing an empty editor must still run the same four instructions as clearing one with
    // text.
    QTest::newRow("already empty") << "";
}

void tst_TypingButtons::clearEmptiesEditorAndDisplay()
{
    QFETCH(QString, text);

    Rig rig(Rig::WithDisplay);
    QVERIFY(rig.showActiveWith(text, text.size()));

    rig.mark();
    rig.click("ClearButton");
    // The editor's clearing mirrors the empty text, then the button's own Clear Display.
    QCOMPARE(rig.executed(), QString("I01 I80 I80 I01"));
    QCOMPARE(rig.sentBytes(), size_t(4 * 12));
    QVERIFY(rig.editor->toPlainText().isEmpty());
    QVERIFY(rig.mirror->text().isEmpty());
    QCOMPARE(rig.display().row(0), visible(""));
    QCOMPARE(rig.display().row(1), visible(""));
    QCOMPARE(rig.display().controller().addressCounter(), 0x00);
    QVERIFY(rig.editor->hasFocus());
}

// The shift is the column, of the controller's 40 per row, that stands at the left edge of the
// glass. A left click adds 1 and a right click takes 1 off, wrapping from 0 to 39. Both rows move
// together.
void tst_TypingButtons::shiftMovesTheVisibleWindow_data()
{
    QTest::addColumn<QString>("clicks");    // L: Left, R: Right
    QTest::addColumn<int>("shift");
    QTest::addColumn<QByteArray>("row0");
    QTest::addColumn<QByteArray>("row1");

    QTest::newRow("left once") << "L" << 1 << QByteArray("BCDEFGHIJKLMNOPQ") << QByteArray("23456789        ");
    QTest::newRow("left three times") << "LLL" << 3 << QByteArray("DEFGHIJKLMNOPQRS") << QByteArray("456789          ");
    // Column 39 holds no text, so one blank comes into view ahead of the A in column 0.
    QTest::newRow("right once") << "R" << 39 << QByteArray(" ABCDEFGHIJKLMNO") << QByteArray(" 123456789      ");
    QTest::newRow("right twice") << "RR" << 38 << QByteArray("  ABCDEFGHIJKLMN") << QByteArray("  123456789     ");
    QTest::newRow("left, left, right") << "LLR" << 1 << QByteArray("BCDEFGHIJKLMNOPQ") << QByteArray("23456789        ");
}

void tst_TypingButtons::shiftMovesTheVisibleWindow()
{
    QFETCH(QString, clicks);
    QFETCH(int, shift);
    QFETCH(QByteArray, row0);
    QFETCH(QByteArray, row1);

    Rig rig(Rig::WithDisplay);
    QVERIFY(rig.showActiveWith("abcdefghijklmnopqrstuvwxyz\n123456789", 3));

    rig.mark();
    QStringList expected;
    // One instruction is expected per click: LLR gives I18 I18 I1C and 3 * 12 = 36 bytes.
    for (QChar c : clicks) {
        rig.click(c == 'L' ? "LeftButton" : "RigthButton");
        expected << (c == 'L' ? "I18" : "I1C");
        QVERIFY(rig.editor->hasFocus());
    }
    QCOMPARE(rig.executed(), expected.join(' '));
    QCOMPARE(rig.sentBytes(), size_t(12 * clicks.size()));
    QCOMPARE(rig.display().controller().displayShift(), shift);
    QCOMPARE(QByteArray::fromStdString(rig.display().row(0)), row0);
    QCOMPARE(QByteArray::fromStdString(rig.display().row(1)), row1);
    // A shift moves the view and not the cursor, so the address is still that of position 3.
    QCOMPARE(rig.display().controller().addressCounter(), 0x03);

    // The next mirroring clears the display, which undoes the shift.
    QTest::keyClick(rig.editor, Qt::Key_Right);
    QCOMPARE(rig.display().controller().displayShift(), 0);
    QCOMPARE(rig.display().row(0), visible("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    QCOMPARE(rig.display().controller().addressCounter(), 0x04);
}

void tst_TypingButtons::withoutDisplay_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");

    QTest::newRow("home") << "HomeButton" << "ab\ncd" << "AB\nCD";
    // Clear empties the editor and the label with no display attached; the other three buttons
    // leave the typed text alone.
    QTest::newRow("clear") << "ClearButton" << "" << "";
    QTest::newRow("left") << "LeftButton" << "ab\ncd" << "AB\nCD";
    QTest::newRow("right") << "RigthButton" << "ab\ncd" << "AB\nCD";
}

void tst_TypingButtons::withoutDisplay()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, label);

    Rig rig(Rig::WithoutDisplay);
    QVERIFY(rig.showActive());
    // A copy taken before any typing, to compare with the glass at the end.
    const sim::Lcd1602Module before = rig.display();

    QTest::keyClicks(rig.editor, "ab");
    QTest::keyClick(rig.editor, Qt::Key_Return);
    QTest::keyClicks(rig.editor, "cd");
    QCOMPARE(rig.mirror->text(), QString("AB\nCD"));

    rig.click(qPrintable(button));
    QCOMPARE(rig.editor->toPlainText(), text);
    QCOMPARE(rig.mirror->text(), label);
    QVERIFY(rig.editor->hasFocus());

    QCOMPARE(rig.sentBytes(), size_t(0));
    QCOMPARE(rig.executedCount(), size_t(0));
    QCOMPARE(rig.display().row(0), before.row(0));
}

void tst_TypingButtons::exitEndsTheEventLoop_data()
{
    QTest::addColumn<bool>("attach");
    QTest::newRow("with a display") << true;
    QTest::newRow("without a display") << false;
}

// Runs a real event loop and tells the two ways out by its result: 0 from the Exit button, 1 from
// the safety timer.
void tst_TypingButtons::exitEndsTheEventLoop()
{
    QFETCH(bool, attach);

    Rig rig(attach ? Rig::WithDisplay : Rig::WithoutDisplay);
    rig.editor->setPlainText("ab");
    rig.placeCursor(2);
    rig.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dialog.get()));
    rig.mark();

    // A fault must fail the test, not hang it.
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, qApp, [] { qApp->exit(1); });
    safety.start(10000);
    // Queued so that the click comes once exec() is running; a quit requested before the loop
    // starts would have no effect.
    QTimer::singleShot(0, rig.dialog.get(), [&rig] {
        QTest::mouseClick(rig.button("ExitButton"), Qt::LeftButton);
    });

    QCOMPARE(qApp->exec(), 0);
    // Exit sends nothing to the display, so an attached one still shows AB afterwards.
    QCOMPARE(rig.executedCount(), size_t(0));
    QCOMPARE(rig.display().row(0), visible(attach ? "AB" : ""));
}

// Creates the application object that the widgets and qApp->exec() need.
QTEST_MAIN(tst_TypingButtons)
#include "tst_typingbuttons.moc"
