// SPDX-License-Identifier: MIT
// The device selection dialog on a simulated bus: its two stages, the
// probe of a line and Back. The range probed is tst_selectionrange's, a
// line that cannot be opened tst_selectionfailures'.
#include "buslog.h"
#include "i2csetup.h"
#include "notation.h"
#include "setupfixture.h"
#include "stdoutcapture.h"
#include "withoutdacoverride.h"

#include <QtTest>
#include <QListWidget>
#include <QPushButton>

namespace {

// What one probe of a line is to select, in this order. It is compared with the selections in the
// bus journal, so an address left out, tried twice or out of turn fails the test.
const QList<int> allAddresses = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};

// What goes wrong on the bus in a row of probe_data(), one fault at a time. The table holds it as
// an int, which spares the enum a meta-type declaration.
enum Fault { NoFault, KernelDriver, NoDeviceFile, DeniedDeviceFile, RefuseSelect, FailTransfers, FailFromSecondTransfer };

}  // namespace

// Clicks through the dialog as a user would and compares two sides: what its lists show, and what
// the simulated bus recorded in its journal. Each test builds the bus before the dialog, picks a
// line or leaves the placeholder, and presses Select, which leads from the line stage to the
// device stage; Back leads the other way. The checks follow each click directly, without waiting,
// so the probe has to be finished when click() returns.
class tst_I2CSetup : public QObject
{
    Q_OBJECT

private slots:
    void selectWithPlaceholderProbesNothing();
    void probe_data();
    void probe();
    void backResetsDeviceStage();
};

// Select without a chosen line still moves on to the device stage, but opens and probes nothing.
// The display at 0x27 is there to be found, so the empty journal does not come from an empty bus.
void tst_I2CSetup::selectWithPlaceholderProbesNothing()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).build();
    I2CSetup dialog;
    button(dialog, "SelectButton")->click();

    // isHidden() asks about the widget's own state; isVisible() would also be false for as long as
    // the dialog itself is not shown.
    QVERIFY(!list(dialog, "DevList")->isHidden());
    QVERIFY(!list(dialog, "LineList")->isEnabled());
    QCOMPARE(texts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getState(), 11);
    QVERIFY(bus->journal().empty());
    QCOMPARE(openedByDialog(*bus, 1), 0);
}

// Each answer belongs to the address at the same index, so the two lists must be equally long. The
// listed entries give the address in decimal before the colon, 39 for 0x27; the tried addresses
// are those selected on the bus, whether or not a device answered.
void tst_I2CSetup::probe_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QList<int>>("tried");

    QTest::newRow("devices at 0x27 and 0x20 in ascending order")
        << QList<int>{0x27, 0x20} << QList<int>{0xFF, 0xFF} << int(NoFault)
        << QStringList{devicePlaceholder, "32: Device at 0x20", "39: Device at 0x27"} << allAddresses;
    // Whether the read succeeds decides, not the byte it gives: 0x00 is as good an answer as 0xFF.
    QTest::newRow("device reading 0x00 is listed")
        << QList<int>{0x23} << QList<int>{0x00} << int(NoFault)
        << QStringList{devicePlaceholder, "35: Device at 0x23"} << allAddresses;
    QTest::newRow("devices reading 0x01 and 0x7F are listed")
        << QList<int>{0x21, 0x26} << QList<int>{0x01, 0x7F} << int(NoFault)
        << QStringList{devicePlaceholder, "33: Device at 0x21", "38: Device at 0x26"} << allAddresses;
    // 0x1F and 0x28 are the direct neighbours of the probed range, which catches a bound that is
    // off by one.
    QTest::newRow("devices outside 0x20 to 0x27 are not tried")
        << QList<int>{0x1F, 0x28, 0x3F} << QList<int>{0xFF, 0xFF, 0xFF} << int(NoFault)
        << QStringList{devicePlaceholder} << allAddresses;
    QTest::newRow("address claimed by a kernel driver is listed")
        << QList<int>{0x27} << QList<int>{0xFF} << int(KernelDriver)
        << QStringList{devicePlaceholder, "39: Device at 0x27"} << allAddresses;
    // A refusal does not end the probe: the remaining addresses are still selected, but none is
    // read.
    QTest::newRow("refused selection lists nothing")
        << QList<int>{0x27} << QList<int>{0xFF} << int(RefuseSelect)
        << QStringList{devicePlaceholder} << allAddresses;
    QTest::newRow("failing reads list nothing")
        << QList<int>{0x20, 0x27} << QList<int>{0xFF, 0xFF} << int(FailTransfers)
        << QStringList{devicePlaceholder} << allAddresses;
    // The one transfer that succeeds goes to 0x20, the first address tried; the read of 0x21 fails
    // although a device is there.
    QTest::newRow("reads failing from the second on list the first device")
        << QList<int>{0x20, 0x21} << QList<int>{0xFF, 0xFF} << int(FailFromSecondTransfer)
        << QStringList{devicePlaceholder, "32: Device at 0x20"} << allAddresses;
    // A line whose device file cannot be opened says why, in an entry of
    // value -1 after the placeholder.
    QTest::newRow("missing device file is named with the reason")
        << QList<int>{0x27} << QList<int>{0xFF} << int(NoDeviceFile)
        << QStringList{devicePlaceholder, "-1: Couldn't open /dev/i2c-1: No such file or directory"} << QList<int>{};
    QTest::newRow("device file without access is named with the reason")
        << QList<int>{0x27} << QList<int>{0xFF} << int(DeniedDeviceFile)
        << QStringList{devicePlaceholder, "-1: Couldn't open /dev/i2c-1: Permission denied"} << QList<int>{};
}

void tst_I2CSetup::probe()
{
    QFETCH(QList<int>, addresses);
    QFETCH(QList<int>, answers);
    QFETCH(int, fault);
    QFETCH(QStringList, listed);
    QFETCH(QList<int>, tried);

    sim::BusBuilder builder;
    builder.line(1);
    for (int i = 0; i < addresses.size(); ++i)
        builder.device(1, addresses[i], uint8_t(answers[i]));
    // The claimed address is fixed, so a row with this fault needs its device at 0x27.
    if (fault == KernelDriver)
        builder.kernelDriver(1, 0x27);
    if (fault == NoDeviceFile)
        builder.noDeviceFile(1);
    if (fault == RefuseSelect)
        builder.refuseSelect(1, EINVAL);
    if (fault == FailTransfers)
        builder.failTransfers(1, EIO, 0);
    if (fault == FailFromSecondTransfer)
        builder.failTransfers(1, EIO, 1);
    auto bus = builder.build();
    // Applied to the finished bus, unlike the faults above, which the builder sets up.
    if (fault == DeniedDeviceFile)
        bus->denyDeviceFile(1);

    I2CSetup dialog;
    chooseLine(dialog, 1);
    // Starts before the click so that anything the probe printed would be caught; a failure to
    // open belongs in the list, not on standard output.
    StdoutCapture out;
    {
        // The mode of the file counts, also when the test runs as root.
        WithoutDacOverride asUser;
        button(dialog, "SelectButton")->click();
    }

    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(texts(list(dialog, "DevList")), listed);
    QCOMPARE(selectedTexts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    // Finding devices selects none of them: the placeholder stays selected and the address is -1
    // until the user chooses. The line is already known.
    QCOMPARE(dialog.getDevAddress(), -1);
    QCOMPARE(dialog.getI2CLine(), 1);
    QCOMPARE(dialog.getState(), 11);
    // Holds for a line that cannot be opened as well: the dialog is in the device stage then too,
    // and Back is there to choose another line.
    QVERIFY(!list(dialog, "DevList")->isHidden());
    QVERIFY(!list(dialog, "LineList")->isEnabled());
    for (const char *shown : {"label_2", "SelectButton", "BackButton"})
        QVERIFY2(!dialog.findChild<QWidget *>(shown)->isHidden(), shown);

    // The probe only selects and reads: one Receive Byte per selected address.
    QCOMPARE(selections(bus->journal()), tried);
    // A byte sent to a port expander would change its pins, so the probe must not write to devices
    // it does not know yet.
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Send), 0);
    // A refused address is not read. Otherwise there is one read per selection, failed ones
    // included, and none when the file could not be opened.
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Receive), fault == RefuseSelect ? 0 : tried.size());
}

// Back has to drop the devices found and the one chosen, but keep the line list and its selection,
// so that Select can be pressed again at once.
void tst_I2CSetup::backResetsDeviceStage()
{
    auto bus = sim::BusBuilder().line(1, "one").line(2, "two").device(1, 0x20, 0xFF).display(1, 0x27).build();
    I2CSetup dialog;
    QListWidget *lines = list(dialog, "LineList");
    QListWidget *devices = list(dialog, "DevList");
    const QStringList lineEntries = texts(lines);
    const QStringList found{devicePlaceholder, "32: Device at 0x20", "39: Device at 0x27"};

    chooseLine(dialog, 1);
    button(dialog, "SelectButton")->click();
    QCOMPARE(texts(devices), found);
    chooseDevice(dialog, "39: Device at 0x27");

    button(dialog, "BackButton")->click();
    QVERIFY(devices->isHidden());
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(devices), QStringList{devicePlaceholder});
    QVERIFY(lines->isEnabled());
    QCOMPARE(texts(lines), lineEntries);
    QCOMPARE(selectedTexts(lines), QStringList{" 1: one"});
    // The same state as in the device stage, so it cannot tell the two apart; the lists checked
    // above do.
    QCOMPARE(dialog.getState(), 11);

    // Back in the line stage changes nothing that shows.
    button(dialog, "BackButton")->click();
    QVERIFY(devices->isHidden());
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(devices), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(lines), QStringList{" 1: one"});

    // A second Select probes again into the fresh list.
    bus->clearJournal();
    // The journal was emptied first; otherwise it would hold the eight selections of the first
    // probe as well.
    button(dialog, "SelectButton")->click();
    QCOMPARE(texts(devices), found);
    QCOMPARE(selections(bus->journal()), allAddresses);

    // Another line after Back: only its own devices.
    button(dialog, "BackButton")->click();
    chooseLine(dialog, 2);
    button(dialog, "SelectButton")->click();
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getI2CLine(), 2);
}

// The dialog is made of widgets, which need the QApplication that this macro creates.
QTEST_MAIN(tst_I2CSetup)
#include "tst_i2csetup.moc"
