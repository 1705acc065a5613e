// SPDX-License-Identifier: MIT
// The addresses that the selection dialog probes: the PCF8574's by
// default, the range that --addresses gives, and the placeholder's tool tip
// naming the range probed when nothing answered.
#include "buslog.h"
#include "i2csetup.h"
#include "setupfixture.h"

#include <QtTest>
#include <QListWidget>
#include <QPushButton>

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

QList<int> range(int first, int last)
{
    QList<int> out;
    for (int a = first; a <= last; ++a)
        out << a;
    return out;
}

}  // namespace

class tst_SelectionRange : public QObject
{
    Q_OBJECT

private slots:
    void probeRange_data();
    void probeRange();
    void placeholderNamesTheRangeProbed_data();
    void placeholderNamesTheRangeProbed();
};

void tst_SelectionRange::probeRange_data()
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

void tst_SelectionRange::probeRange()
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

void tst_SelectionRange::placeholderNamesTheRangeProbed_data()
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
void tst_SelectionRange::placeholderNamesTheRangeProbed()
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

QTEST_MAIN(tst_SelectionRange)
#include "tst_selectionrange.moc"
