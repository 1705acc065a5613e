// SPDX-License-Identifier: MIT
// The device selection dialog on a simulated bus: its two stages and the
// address probe.
#include "buslog.h"
#include "descriptors.h"
#include "i2csetup.h"
#include "notation.h"
#include "setupfixture.h"
#include "stdoutcapture.h"
#include "withoutdacoverride.h"

#include <QtTest>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <dirent.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QList<int> allAddresses = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};

// Line 1 with a device answering 0xFF at each of `addresses`.
std::unique_ptr<sim::Bus> lineWithDevices(const QList<int> &addresses)
{
    sim::BusBuilder builder;
    builder.line(1);
    for (int address : addresses)
        builder.device(1, address, 0xFF);
    return builder.build();
}

// The dialog probes line 1 for the addresses `first` to `last` (-1: the
// range left as it is).
void probeLine(I2CSetup &dialog, int first, int last)
{
    if (first >= 0)
        dialog.setAddressRange(first, last);
    chooseLine(dialog, 1);
    dialog.findChild<QPushButton *>("SelectButton")->click();
}

}  // namespace

class tst_I2CSetup : public QObject
{
    Q_OBJECT

private slots:

    // The stages and the probe.
    void selectWithPlaceholderProbesNothing();
    void probe_data();
    void probe();
    void probeRange_data();
    void probeRange();
    void placeholderNamesTheRangeProbed_data();
    void placeholderNamesTheRangeProbed();
    void openFailureShownWhole_data();
    void openFailureShownWhole();
    void noDescriptorLeftOpen_data();
    void noDescriptorLeftOpen();
    void backResetsDeviceStage();
};

void tst_I2CSetup::selectWithPlaceholderProbesNothing()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).build();
    I2CSetup dialog;
    button(dialog, "SelectButton")->click();

    QVERIFY(!list(dialog, "DevList")->isHidden());
    QVERIFY(!list(dialog, "LineList")->isEnabled());
    QCOMPARE(texts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getState(), 11);
    QVERIFY(bus->journal().empty());
    QCOMPARE(openedByDialog(*bus, 1), 0);
}

enum Fault { NoFault, KernelDriver, NoDeviceFile, DeniedDeviceFile, RefuseSelect, FailTransfers, FailFromSecondTransfer };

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
    QTest::newRow("device reading 0x00 is listed")
        << QList<int>{0x23} << QList<int>{0x00} << int(NoFault)
        << QStringList{devicePlaceholder, "35: Device at 0x23"} << allAddresses;
    QTest::newRow("devices reading 0x01 and 0x7F are listed")
        << QList<int>{0x21, 0x26} << QList<int>{0x01, 0x7F} << int(NoFault)
        << QStringList{devicePlaceholder, "33: Device at 0x21", "38: Device at 0x26"} << allAddresses;
    QTest::newRow("devices outside 0x20 to 0x27 are not tried")
        << QList<int>{0x1F, 0x28, 0x3F} << QList<int>{0xFF, 0xFF, 0xFF} << int(NoFault)
        << QStringList{devicePlaceholder} << allAddresses;
    QTest::newRow("address claimed by a kernel driver is listed")
        << QList<int>{0x27} << QList<int>{0xFF} << int(KernelDriver)
        << QStringList{devicePlaceholder, "39: Device at 0x27"} << allAddresses;
    QTest::newRow("refused selection lists nothing")
        << QList<int>{0x27} << QList<int>{0xFF} << int(RefuseSelect)
        << QStringList{devicePlaceholder} << allAddresses;
    QTest::newRow("failing reads list nothing")
        << QList<int>{0x20, 0x27} << QList<int>{0xFF, 0xFF} << int(FailTransfers)
        << QStringList{devicePlaceholder} << allAddresses;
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
    if (fault == DeniedDeviceFile)
        bus->denyDeviceFile(1);

    I2CSetup dialog;
    chooseLine(dialog, 1);
    StdoutCapture out;
    {
        // The mode of the file counts, also when the test runs as root.
        WithoutDacOverride asUser;
        button(dialog, "SelectButton")->click();
    }

    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(texts(list(dialog, "DevList")), listed);
    QCOMPARE(selectedTexts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    QCOMPARE(dialog.getDevAddress(), -1);
    QCOMPARE(dialog.getI2CLine(), 1);
    QCOMPARE(dialog.getState(), 11);
    QVERIFY(!list(dialog, "DevList")->isHidden());
    QVERIFY(!list(dialog, "LineList")->isEnabled());
    for (const char *shown : {"label_2", "SelectButton", "BackButton"})
        QVERIFY2(!dialog.findChild<QWidget *>(shown)->isHidden(), shown);

    // The probe only selects and reads: one Receive Byte per selected address.
    QCOMPARE(selections(bus->journal()), tried);
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Send), 0);
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Receive), fault == RefuseSelect ? 0 : tried.size());
}

QList<int> range(int first, int last)
{
    QList<int> out;
    for (int a = first; a <= last; ++a)
        out << a;
    return out;
}

void tst_I2CSetup::probeRange_data()
{
    QTest::addColumn<int>("first");         // -1: the range is not set
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QList<int>>("tried");

    QTest::newRow("not set: the PCF8574's 0x20 to 0x27")
        << -1 << -1 << QList<int>{0x3F, 0x27} << QStringList{devicePlaceholder, "39: Device at 0x27"}
        << allAddresses;
    QTest::newRow("the PCF8574A's 0x38 to 0x3F")
        << 0x38 << 0x3F << QList<int>{0x3F, 0x27, 0x38}
        << QStringList{devicePlaceholder, "56: Device at 0x38", "63: Device at 0x3f"} << range(0x38, 0x3F);
    QTest::newRow("a single address") << 0x3F << 0x3F << QList<int>{0x3E, 0x3F}
                                      << QStringList{devicePlaceholder, "63: Device at 0x3f"} << QList<int>{0x3F};
    QTest::newRow("every address a device may have")
        << 0x03 << 0x77 << QList<int>{0x02, 0x03, 0x50, 0x77, 0x78}
        << QStringList{devicePlaceholder, "3: Device at 0x3", "80: Device at 0x50", "119: Device at 0x77"}
        << range(0x03, 0x77);
}

void tst_I2CSetup::probeRange()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, addresses);
    QFETCH(QStringList, listed);
    QFETCH(QList<int>, tried);

    auto bus = lineWithDevices(addresses);
    I2CSetup dialog;
    probeLine(dialog, first, last);

    QCOMPARE(texts(list(dialog, "DevList")), listed);
    QCOMPARE(selections(bus->journal()), tried);
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Receive), tried.size());
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Send), 0);

    // The last device is the one a user picks and confirms.
    QListWidget *devices = list(dialog, "DevList");
    devices->setCurrentRow(devices->count() - 1);
    button(dialog, "SelectButton")->click();
    QCOMPARE(dialog.getState(), 22);
    QCOMPARE(dialog.getDevAddress(), listed.last().section(':', 0, 0).toInt());
}

void tst_I2CSetup::placeholderNamesTheRangeProbed_data()
{
    QTest::addColumn<int>("first");         // -1: the range left as it is
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QString>("tip");       // the placeholder's tool tip

    const QString toA = "No device answered at 0x20 to 0x27.\nA PCF8574A backpack answers at 0x38 to 0x3F: start "
                        "lcd1602-typing --addresses 0x38-0x3f,\nor its menu entry's action \"PCF8574A backpack "
                        "(0x38-0x3F)\".";
    QTest::newRow("PCF8574's range, the module a PCF8574A") << -1 << -1 << QList<int>{0x3F} << toA;
    QTest::newRow("PCF8574's range, nothing on the line") << -1 << -1 << QList<int>() << toA;
    QTest::newRow("PCF8574A's range, the module a PCF8574")
        << 0x38 << 0x3F << QList<int>{0x27}
        << "No device answered at 0x38 to 0x3F.\nA PCF8574 backpack answers at 0x20 to 0x27: start lcd1602-typing "
           "without --addresses,\nor from its menu entry.";
    QTest::newRow("another range names both chips")
        << 0x50 << 0x5A << QList<int>{0x27}
        << "No device answered at 0x50 to 0x5A.\nA PCF8574 backpack answers at 0x20 to 0x27 (lcd1602-typing without "
           "--addresses),\na PCF8574A backpack at 0x38 to 0x3F (lcd1602-typing --addresses 0x38-0x3f).";
    QTest::newRow("a device found: no tip") << -1 << -1 << QList<int>{0x27} << "";
}

// When the probe finds nothing, the placeholder, its text unchanged, says
// in its tool tip which addresses were probed and how to probe the other
// chip's; Back takes the tip away with the entry.
void tst_I2CSetup::placeholderNamesTheRangeProbed()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, addresses);
    QFETCH(QString, tip);

    auto bus = lineWithDevices(addresses);
    I2CSetup dialog;
    probeLine(dialog, first, last);

    QListWidget *devices = list(dialog, "DevList");
    QCOMPARE(devices->item(0)->text(), devicePlaceholder);
    QCOMPARE(devices->item(0)->toolTip(), tip);
    button(dialog, "BackButton")->click();
    QCOMPARE(devices->item(0)->toolTip(), QString());
}

void tst_I2CSetup::openFailureShownWhole_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("fix");   // what the tool tip says beyond the entry

    QTest::newRow("no access: the i2c group")
        << int(DeniedDeviceFile) << "-1: Couldn't open /dev/i2c-1: Permission denied"
        << QStringList{"group i2c", "sudo usermod -aG i2c \"$USER\"", "log out and in again"};
    QTest::newRow("no device file: the i2c-dev module, raspi-config")
        << int(NoDeviceFile) << "-1: Couldn't open /dev/i2c-1: No such file or directory"
        << QStringList{"sudo modprobe i2c-dev", "raspi-config", "Interface Options"};
}

// The reason why no device is listed is there in full, in view, with the
// usual fix as its tool tip.
void tst_I2CSetup::openFailureShownWhole()
{
    QFETCH(int, fault);
    QFETCH(QString, entry);
    QFETCH(QStringList, fix);

    sim::BusBuilder builder;
    builder.line(1).display(1, 0x27);
    if (fault == NoDeviceFile)
        builder.noDeviceFile(1);
    auto bus = builder.build();
    if (fault == DeniedDeviceFile)
        bus->denyDeviceFile(1);

    I2CSetup dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    chooseLine(dialog, 1);
    {
        WithoutDacOverride asUser;
        button(dialog, "SelectButton")->click();
    }
    QCoreApplication::processEvents();

    QListWidget *devices = list(dialog, "DevList");
    QCOMPARE(texts(devices), (QStringList{devicePlaceholder, entry}));
    QListWidgetItem *item = devices->item(1);
    QVERIFY(item->toolTip().startsWith(entry + "\n"));
    for (const QString &words : fix)
        QVERIFY2(item->toolTip().contains(words), qPrintable(item->toolTip()));
    QVERIFY(devices->item(0)->toolTip().isEmpty());

    // Wider than the list: not elided, but reached by scrolling sideways.
    const int width = devices->fontMetrics().horizontalAdvance(entry);
    QVERIFY(width > devices->viewport()->width());
    QCOMPARE(devices->textElideMode(), Qt::ElideNone);
    QVERIFY(devices->horizontalScrollBar()->maximum() + devices->viewport()->width() >= width);
    QVERIFY(devices->visualItemRect(item).width() >= width);
    QVERIFY(devices->viewport()->rect().contains(devices->visualItemRect(item).topLeft()));
}

void tst_I2CSetup::noDescriptorLeftOpen_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("after a probe that found a display") << false;
    QTest::newRow("after a probe whose selections were refused") << true;
}

void tst_I2CSetup::noDescriptorLeftOpen()
{
    QFETCH(bool, refuse);
    sim::BusBuilder builder;
    builder.line(1).display(1, 0x27);
    if (refuse)
        builder.refuseSelect(1, EBUSY);
    auto bus = builder.build();

    I2CSetup dialog;
    chooseLine(dialog, 1);
    const int before = openDescriptors();
    button(dialog, "SelectButton")->click();
    QTRY_COMPARE(bus->opens(1), 1);
    // The far end of the simulated device file lives in this process too and
    // closes once it sees ours closed.
    QTRY_COMPARE(openDescriptors(), before);

    button(dialog, "BackButton")->click();
    button(dialog, "SelectButton")->click();
    QTRY_COMPARE(bus->opens(1), 2);
    QTRY_COMPARE(openDescriptors(), before);
}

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
    QCOMPARE(dialog.getState(), 11);

    // Back in the line stage changes nothing that shows.
    button(dialog, "BackButton")->click();
    QVERIFY(devices->isHidden());
    QCOMPARE(texts(devices), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(devices), QStringList{devicePlaceholder});
    QCOMPARE(selectedTexts(lines), QStringList{" 1: one"});

    // A second Select probes again into the fresh list.
    bus->clearJournal();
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

QTEST_MAIN(tst_I2CSetup)
#include "tst_i2csetup.moc"
