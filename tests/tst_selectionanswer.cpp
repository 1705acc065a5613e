// SPDX-License-Identifier: MIT
// What the selection dialog gives back: the line and the address of a
// confirmed choice, the state of a dialog closed any other way, and each
// entry's value as its text gives it.
#include "buslog.h"
#include "setupfixture.h"

#include <QtTest>
#include <QListWidget>
#include <QPushButton>

// Drives the selection dialog over a simulated bus through its own buttons, lists and close paths,
// then reads the answer from getState(), getI2CLine() and getDevAddress(). State 11 stands for a
// dialog that was not confirmed and 22 for a confirmed one, while -1 is the value of a placeholder
// or of no selection. Each test builds its bus before the dialog, because the dialog lists the bus
// lines as it is constructed. The confirming click comes second: the first one only leads from the
// line stage to the device stage.
class tst_SelectionAnswer : public QObject
{
    Q_OBJECT

private slots:
    void confirm_data();
    void confirm();
    void closeWithoutConfirming_data();
    void closeWithoutConfirming();
    void entryValue_data();
    void entryValue();
    void noSelectedEntry();
};

void tst_SelectionAnswer::confirm_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");

    // The expected address is the decimal number before the colon, so "39: Device at 0x27" gives
    // 39, which is 0x27.
    QTest::newRow("display chosen") << 1 << "39: Device at 0x27" << 39;
    QTest::newRow("other device chosen") << 1 << "32: Device at 0x20" << 32;
    // An empty device text makes confirm() skip chooseDevice(), so the placeholder stays selected
    // and is what gets confirmed.
    QTest::newRow("device placeholder kept") << 1 << QString() << -1;
    QTest::newRow("line placeholder kept") << -1 << QString() << -1;
}

// The run that start-up makes: exec, then the state, then the values.
void tst_SelectionAnswer::confirm()
{
    QFETCH(int, line);
    QFETCH(QString, device);
    QFETCH(int, address);

    auto bus = sim::BusBuilder().line(1).device(1, 0x20, 0x00).display(1, 0x27).build();
    I2CSetup dialog;
    // exec() blocks in its own event loop, so the clicks are queued beforehand and run once that
    // loop turns. The captured locals outlive the lambda's run, since the function cannot go on
    // before exec() returns.
    QTimer::singleShot(0, &dialog, [&] {
        if (line >= 0)
            chooseLine(dialog, line);
        // The device entries exist only after this click has probed the line, so chooseDevice()
        // has to come after it.
        button(dialog, "SelectButton")->click();
        if (!device.isEmpty())
            chooseDevice(dialog, device);
        button(dialog, "SelectButton")->click();
        // Ends the run should the confirmation not have closed the dialog.
        if (dialog.isVisible())
            dialog.reject();
    });
    dialog.exec();

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.getState(), 22);
    QCOMPARE(dialog.getI2CLine(), line);
    QCOMPARE(dialog.getDevAddress(), address);
    // Confirming sends nothing to the display.
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Send), 0);
    QCOMPARE(bus->display(1, 0x27).row(0), std::string(16, ' '));
}

void tst_SelectionAnswer::closeWithoutConfirming_data()
{
    QTest::addColumn<bool>("deviceStage");
    QTest::addColumn<bool>("escape");

    QTest::newRow("Escape in the line stage") << false << true;
    QTest::newRow("Escape in the device stage") << true << true;
    QTest::newRow("window closed in the line stage") << false << false;
    QTest::newRow("window closed in the device stage") << true << false;
}

void tst_SelectionAnswer::closeWithoutConfirming()
{
    QFETCH(bool, deviceStage);
    QFETCH(bool, escape);

    auto bus = sim::BusBuilder().line(1).display(1, 0x27).build();
    I2CSetup dialog;
    dialog.show();
    // The dialog is shown without exec(), so the test itself has to wait for the window before it
    // sends keys or closes it.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    chooseLine(dialog, 1);
    if (deviceStage) {
        button(dialog, "SelectButton")->click();
        chooseDevice(dialog, "39: Device at 0x27");
    }
    // QDialog turns both Escape and the closing of a visible dialog into reject(), so both ways
    // must leave the same result.
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.getState(), 11);
    // The choice stays readable; start-up ignores it without a confirmation.
    QCOMPARE(dialog.getI2CLine(), 1);
    // In the line stage nothing was probed and the device placeholder is still selected, hence -1.
    QCOMPARE(dialog.getDevAddress(), deviceStage ? 39 : -1);
}

void tst_SelectionAnswer::entryValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("bus line entry with its leading blank") << " 3: name" << 3;
    QTest::newRow("device entry") << "39: Device at 0x27" << 39;
    QTest::newRow("placeholder") << "-1: -- No LCD device --" << -1;
    QTest::newRow("blanks around the number") << "  7  : spaced" << 7;
    QTest::newRow("only the part before the first colon") << "4: name: with 12: colons" << 4;
    QTest::newRow("not a number") << "abc: x" << 0;
    QTest::newRow("hexadecimal is no decimal number") << "0x27: x" << 0;
    // 4294967296 is 2 to the power of 32, more than a 32-bit int can hold; such text counts as no
    // number and gives 0.
    QTest::newRow("beyond 32 bits") << "4294967296: x" << 0;
    QTest::newRow("empty part before the colon") << ": x" << 0;
    QTest::newRow("no colon: the whole text") << " 12 " << 12;
    QTest::newRow("no colon and no number") << "no colon" << 0;
}

void tst_SelectionAnswer::entryValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);

    auto bus = sim::BusBuilder().build();
    I2CSetup dialog;
    // The same text goes into both lists, so both getters are held to the same reading of an
    // entry.
    for (const char *name : {"LineList", "DevList"}) {
        QListWidget *l = list(dialog, name);
        l->addItem(text);
        l->setCurrentRow(l->count() - 1);
    }
    QCOMPARE(dialog.getI2CLine(), value);
    QCOMPARE(dialog.getDevAddress(), value);
}

// A list whose selection the user cleared with Ctrl+click gives -1.
void tst_SelectionAnswer::noSelectedEntry()
{
    auto bus = sim::BusBuilder().line(0).display(0, 0x27).build();
    I2CSetup dialog;
    QListWidget *lines = list(dialog, "LineList");
    QListWidget *devices = list(dialog, "DevList");
    // Both lists open with their placeholder selected, so the selection has to be taken away
    // first.
    lines->clearSelection();
    devices->clearSelection();
    QCOMPARE(dialog.getI2CLine(), -1);
    QCOMPARE(dialog.getDevAddress(), -1);

    // Without a line there is no probe, not even of line 0.
    button(dialog, "SelectButton")->click();
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(openedByDialog(*bus, 0), 0);

    // Clears whatever the first click left selected, so that the second click confirms with no
    // device entry at all.
    devices->clearSelection();
    button(dialog, "SelectButton")->click();
    QCOMPARE(dialog.getState(), 22);
    QCOMPARE(dialog.getDevAddress(), -1);
}

QTEST_MAIN(tst_SelectionAnswer)
#include "tst_selectionanswer.moc"
