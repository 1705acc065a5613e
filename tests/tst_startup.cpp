// SPDX-License-Identifier: MIT
// The program's start-up, run in this process: the test plays the user in
// the selection dialog and the typing window, then looks at the bus, the
// modelled display, standard output and the exit status.
#include "descriptors.h"
#include "i2csetup.h"
#include "inprocessuser.h"
#include "lcd1602dialog.h"
#include "notation.h"
#include "stdoutcapture.h"

#include <QtTest>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

#include <functional>

using namespace inprocess;

namespace {

constexpr int LINE = 1;
// 39 in decimal (2 * 16 + 7), which is why the steps pick the list entry that starts with "39:".
constexpr int MODULE = 0x27;

}  // namespace

// Each test builds its bus before run(), then passes the user's actions as steps in the order of
// the windows. A failed QCOMPARE leaves only the function it stands in, so inside a step it would
// end the lambda and not the test. The steps therefore copy what they see into locals captured by
// reference, and the checks follow once run() has returned.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void escapeRunsWithoutDisplay();
    void placeholdersOpenNothing_data();
    void placeholdersOpenNothing();
    void deviceFileGoneByConfirmation();
    void refusedSelectionRunsWithoutDisplay();
    void confirmedDisplayShowsSplashThenTyping();
    void addressesOptionSetsTheProbedRange();
    void exitStatusIsTheEventLoopsResult();
};

// Escape in the selection dialog still leads to the typing window, with no display behind it.
void tst_Startup::escapeRunsWithoutDisplay()
{
    auto bus = sim::BusBuilder().line(LINE).display(LINE, MODULE).build();
    bool labelMirrors = false;
    StdoutCapture out;
    int status = run({
        inSetup([](I2CSetup *s) { QTest::keyClick(s, Qt::Key_Escape); }),
        inTyping([&](LCD1602Dialog *w) {
            QTest::keyClicks(child<QTextEdit>(w, "textEdit"), "ab");
            // The label shows capitals: "ab" typed must read "AB" even though no display is
            // attached.
            labelMirrors = child<QLabel>(w, "LCDlabel")->text() == "AB";
            click(w, "ExitButton");
        }),
    });
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QVERIFY(labelMirrors);
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(bus->opens(LINE), 0);
    // The program's sleeps are journalled too, so the journal may hold entries although the bus
    // was left alone. A Select or Send as its first event fails the test.
    QVERIFY(bus->journal().empty() || bus->journal().front().kind == sim::Event::Sleep);
}

void tst_Startup::placeholdersOpenNothing_data()
{
    QTest::addColumn<bool>("probeLine");
    QTest::newRow("line placeholder confirmed") << false;
    QTest::newRow("device placeholder confirmed") << true;
}

void tst_Startup::placeholdersOpenNothing()
{
    QFETCH(bool, probeLine);
    auto bus = sim::BusBuilder().line(LINE).display(LINE, MODULE).build();
    StdoutCapture out;
    int status = run({
        probeLine ? selectLine(LINE) : inSetup([](I2CSetup *s) { click(s, "SelectButton"); }),
        inSetup([](I2CSetup *s) { click(s, "SelectButton"); }),
        exitButton(),
    });
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray());
    // The probe's own descriptor is the only one ever opened.
    QTRY_COMPARE(bus->opens(LINE), probeLine ? 1 : 0);
    // Holds for the probing row as well: looking for devices must not send the module a byte,
    // which its controller could take for an instruction.
    QVERIFY(bus->sent(LINE, MODULE).empty());
}

void tst_Startup::deviceFileGoneByConfirmation()
{
    auto bus = sim::BusBuilder().line(LINE).display(LINE, MODULE).build();
    StdoutCapture out;
    QString label;
    int status = run({
        selectLine(LINE),
        inSetup([&](I2CSetup *s) {
            // Removed between the probe and the confirmation: the module is already listed, so it
            // can be picked, but the open that follows fails.
            bus->removeDeviceFile(LINE);
            pick(s, "DevList", "39:");
            click(s, "SelectButton");
        }),
        inTyping([&](LCD1602Dialog *w) {
            QTest::keyClicks(child<QTextEdit>(w, "textEdit"), "x");
            label = child<QLabel>(w, "LCDlabel")->text();
            click(w, "ExitButton");
        }),
    });
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray("Couldn't open /dev/i2c-1.\n"));
    // Typing goes on in the window after the failed open: "x" still reaches the label as "X".
    QCOMPARE(label, QString("X"));
    QVERIFY(bus->sent(LINE, MODULE).empty());
}

void tst_Startup::refusedSelectionRunsWithoutDisplay()
{
    auto bus = sim::BusBuilder().line(LINE).display(LINE, MODULE).build();
    StdoutCapture out;
    int status = run({
        selectLine(LINE),
        inSetup([&](I2CSetup *s) {
            // Set only after the line was probed, so that the module is listed and the refusal
            // meets the confirmed selection.
            bus->refuseSelect(LINE, EINVAL);
            pick(s, "DevList", "39:");
            click(s, "SelectButton");
        }),
        inTyping([&](LCD1602Dialog *w) {
            QTest::keyClicks(child<QTextEdit>(w, "textEdit"), "x");
            click(w, "ExitButton");
        }),
    });
    QCOMPARE(status, 0);
    // The text for EINVAL alone. The device file is still there, so the message about opening it
    // must not appear.
    QCOMPARE(out.text(), QByteArray("Invalid argument\n"));
    QVERIFY(bus->sent(LINE, MODULE).empty());
}

void tst_Startup::confirmedDisplayShowsSplashThenTyping()
{
    // The second device, at 0x20, acknowledges as well, so a byte sent to the wrong address would
    // show up in the journal check at the end.
    auto bus = sim::BusBuilder().line(LINE).display(LINE, MODULE).device(LINE, 0x20, 0xFF).build();
    // Counted before the program runs, as the level that the count must return to.
    int descriptors = deviceFileDescriptors();
    StdoutCapture out;
    sim::Lcd1602Module atShow, afterTyping;
    int status = run({
        selectLine(LINE),
        confirmDevice("39: Device at 0x27"),
        inTyping([&](LCD1602Dialog *w) {
            // Copied before the first key, because typing replaces the splash.
            atShow = bus->display(LINE, MODULE);
            QTest::keyClicks(child<QTextEdit>(w, "textEdit"), "hi");
            afterTyping = bus->display(LINE, MODULE);
            click(w, "ExitButton");
        }),
    });
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray());

    const sim::Hd44780 &lcd = atShow.controller();
    // The first four are single nibbles, sent while the controller still takes 8 bits, so the low
    // half reads F: 3F three times, then 2F for the switch to 4 bits. I86 sets the address to
    // column 6 (0x80 + 6).
    QCOMPARE(describeOperations(lcd), QString("I3F I3F I3F I2F I28 I08 I01 I06 I0F I86 'RDY'"));
    QCOMPARE(atShow.row(0), std::string("      RDY       "));
    QCOMPARE(atShow.row(1), std::string(16, ' '));
    QVERIFY(lcd.displayOn() && lcd.cursorOn() && lcd.blinkOn());
    QCOMPARE(lcd.cursorRow(), 0);
    // Column 6 plus the three characters of "RDY".
    QCOMPARE(lcd.cursorColumn(), 9);
    QVERIFY(atShow.backlight());
    QCOMPARE(lcd.busyViolations(), 0);

    // The typing window got the driver: typing reaches the display.
    QCOMPARE(afterTyping.row(0), std::string("HI              "));
    // "hi" starts at column 0 and not behind the splash, so two characters leave the cursor at
    // column 2.
    QCOMPARE(afterTyping.controller().cursorColumn(), 2);

    // Only the confirmed device was written to, and the program closed
    // every bus device file it opened. Other descriptors come and go with
    // the event loop and umockdev's own work, also while the count is taken.
    for (const sim::Event &t : bus->journal())
        if (t.kind == sim::Event::Send)
            QCOMPARE(t.address, MODULE);
    // Polled, since the count may need a moment to settle after the program has ended.
    QTRY_COMPARE(deviceFileDescriptors(), descriptors);
}

// A PCF8574A backpack, at 0x3F: found with --addresses, and brought up.
void tst_Startup::addressesOptionSetsTheProbedRange()
{
    constexpr int PCF8574A = 0x3F;
    auto bus = sim::BusBuilder().line(LINE).display(LINE, MODULE).display(LINE, PCF8574A).build();
    StdoutCapture out;
    QStringList listed;
    sim::Lcd1602Module atShow;
    int status = run(
        {
            selectLine(LINE),
            inSetup([&](I2CSetup *s) {
                // The whole list is taken before the choice, to show that the module at 0x27,
                // present but outside 0x38 to 0x3f, is not offered.
                for (int i = 0; i < child<QListWidget>(s, "DevList")->count(); ++i)
                    listed << child<QListWidget>(s, "DevList")->item(i)->text();
                pick(s, "DevList", "63: Device at 0x3f");
                click(s, "SelectButton");
            }),
            inTyping([&](LCD1602Dialog *w) {
                atShow = bus->display(LINE, PCF8574A);
                click(w, "ExitButton");
            }),
        },
        {"--addresses", "0x38-0x3f"});
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(listed, (QStringList{"-1: -- No LCD device --", "63: Device at 0x3f"}));
    QCOMPARE(atShow.row(0), std::string("      RDY       "));
    QVERIFY(atShow.controller().displayOn());
    // The address counter equals the column on the first row: 6 + 3 = 9.
    QCOMPARE(atShow.controller().addressCounter(), 9);
    QVERIFY(bus->sent(LINE, MODULE).empty());
}

// The other tests expect 0, which a fixed return value would also give; 7 can only come from the
// event loop.
void tst_Startup::exitStatusIsTheEventLoopsResult()
{
    auto bus = sim::BusBuilder().line(LINE).display(LINE, MODULE).build();
    int status = run({
        selectLine(LINE),
        confirmDevice("39:"),
        inTyping([](LCD1602Dialog *) { QCoreApplication::exit(7); }),
    });
    QCOMPARE(status, 7);
}

// No application object is made here: the widgets need a QApplication of the program's own, and a
// process can hold only one at a time.
QTEST_APPLESS_MAIN(tst_Startup)
#include "tst_startup.moc"
