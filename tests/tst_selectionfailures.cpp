// SPDX-License-Identifier: MIT
// A line whose device file the selection dialog cannot open: the reason
// shown whole in the device list with the usual fix as its tool tip; and
// no descriptor left open by a probe, whatever it found.
#include "descriptors.h"
#include "i2csetup.h"
#include "setupfixture.h"
#include "withoutdacoverride.h"

#include <QtTest>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

namespace {

// What keeps the dialog from the line's device file.
enum Fault { NoDeviceFile, DeniedDeviceFile };

// The preload keeps a thread's channels to the last few files it used open
// after the files are closed, to serve a file seen again at once. Probes of
// a line of their own, gone when this returns, first fill what it keeps, so
// that a count of descriptors afterwards shows what a probe leaves open.
void fillKeptChannels()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).build();
    I2CSetup dialog;
    chooseLine(dialog, 1);
    for (int probes = 1; probes <= 8; ++probes) {
        button(dialog, "SelectButton")->click();
        QTRY_COMPARE(bus->opens(1), probes);
        button(dialog, "BackButton")->click();
    }
}

}  // namespace

class tst_SelectionFailures : public QObject
{
    Q_OBJECT

private slots:
    void openFailureShownWhole_data();
    void openFailureShownWhole();
    void noDescriptorLeftOpen_data();
    void noDescriptorLeftOpen();
};

void tst_SelectionFailures::openFailureShownWhole_data()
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
void tst_SelectionFailures::openFailureShownWhole()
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

void tst_SelectionFailures::noDescriptorLeftOpen_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::newRow("after a probe that found a display") << false;
    QTest::newRow("after a probe whose selections were refused") << true;
}

void tst_SelectionFailures::noDescriptorLeftOpen()
{
    QFETCH(bool, refuse);
    fillKeptChannels();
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

QTEST_MAIN(tst_SelectionFailures)
#include "tst_selectionfailures.moc"
