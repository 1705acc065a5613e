// SPDX-License-Identifier: MIT
// The selection dialog against what sysfs, the device files and the devices
// on a line may throw at it: many lines, odd names, unreadable entries,
// device files that cannot be opened, a line full of devices, and many
// Select and Back rounds. The dialog must list what it can, never write to
// the bus and never keep a descriptor.
#include "buslog.h"
#include "descriptors.h"
#include "i2csetup.h"
#include "setupfixture.h"

#include <QtTest>
#include <QListWidget>
#include <QPushButton>

#include <dirent.h>

namespace {

void click(I2CSetup &dialog, const char *name)
{
    dialog.findChild<QPushButton *>(QLatin1String(name))->click();
}

// The numbers of the bus-line entries of the class directory, in the order
// in which the directory yields them.
QList<int> directoryOrder()
{
    QList<int> out;
    if (DIR *dir = opendir("/sys/class/i2c-dev/")) {
        while (const dirent *entry = readdir(dir)) {
            int number = 0;
            if (sscanf(entry->d_name, "i2c-%d", &number) == 1)
                out << number;
        }
        closedir(dir);
    }
    return out;
}

}  // namespace

class tst_FaultsSetup : public QObject
{
    Q_OBJECT

private slots:
    void sixtyFourLines();
    void oddNames_data();
    void oddNames();
    void nameFileThatCannotBeRead();
    void deviceFileThatCannotBeOpened();
    void allEightAddressesAnswer();
    void selectBackRounds_data();
    void selectBackRounds();
};

void tst_FaultsSetup::sixtyFourLines()
{
    sim::BusBuilder builder;
    for (int n = 0; n < 64; ++n)
        builder.line(n, "adapter " + std::to_string(n));
    auto bus = builder.display(63, 0x27).build();

    QStringList expected{linePlaceholder};
    for (int n : directoryOrder())
        expected << QString(" %1: adapter %1").arg(n);
    QCOMPARE(expected.size(), 65);

    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), expected);
    QVERIFY(bus->journal().empty());

    chooseLine(dialog, 63);
    click(dialog, "SelectButton");
    QCOMPARE(texts(list(dialog, "DevList")), (QStringList{devicePlaceholder, "39: Device at 0x27"}));
    QTRY_COMPARE(bus->opens(63), 1);
    // Only the chosen line was touched.
    const auto log = bus->journal();
    QCOMPARE(breaches(log, 0, log.size(), [](const sim::Event &t) { return t.line == 63 && probing(t); }),
             QString());
    for (int n = 0; n < 63; ++n)
        QCOMPARE(bus->opens(n), 0);
}

void tst_FaultsSetup::oddNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("entry");

    const QString bad(QChar(0xFFFD));
    QTest::newRow("stray byte 0xFF") << QByteArray("bad\xff name\n") << " 3: bad" + bad + " name";
    QTest::newRow("sequence cut off at the end") << QByteArray("euro \xe2\x82") << " 3: euro " + bad + bad;
    QTest::newRow("overlong encoding") << QByteArray("a\xc0\xaf" "b") << " 3: a" + bad + bad + "b";
    QTest::newRow("encoded surrogate") << QByteArray("x\xed\xa0\x80y") << " 3: x" + bad + bad + bad + "y";
    QTest::newRow("255-byte cut inside a two-byte letter")
        << QByteArray(254, 'n') + "\xc3\xa9\n" << " 3: " + QString(254, 'n') + bad;
    QTest::newRow("only a newline") << QByteArray("\n") << " 3: ";
    QTest::newRow("NUL byte ends the name") << QByteArray("ab\0cd\n", 6) << " 3: ab";
    QTest::newRow("carriage return kept") << QByteArray("adapter\r\n") << " 3: adapter\r";
}

// Whatever the name holds, the line is listed under its number and probes.
void tst_FaultsSetup::oddNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, entry);

    auto bus = sim::BusBuilder().line(3, name.toStdString()).display(3, 0x27).build();
    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), (QStringList{linePlaceholder, entry}));

    chooseLine(dialog, 3);
    QCOMPARE(dialog.getI2CLine(), 3);
    click(dialog, "SelectButton");
    QCOMPARE(texts(list(dialog, "DevList")), (QStringList{devicePlaceholder, "39: Device at 0x27"}));
}

// A name file that opens but fails every read gives an empty name; the line
// can still be chosen.
void tst_FaultsSetup::nameFileThatCannotBeRead()
{
    auto bus = sim::BusBuilder().line(1, "one").line(2).unreadableNameFile(2).display(2, 0x27).build();
    QStringList expected{linePlaceholder};
    for (int n : directoryOrder())
        expected << (n == 1 ? " 1: one" : " 2: ");

    I2CSetup dialog;
    QCOMPARE(texts(list(dialog, "LineList")), expected);
    chooseLine(dialog, 2);
    click(dialog, "SelectButton");
    QCOMPARE(texts(list(dialog, "DevList")), (QStringList{devicePlaceholder, "39: Device at 0x27"}));
}

void tst_FaultsSetup::deviceFileThatCannotBeOpened()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).line(2).display(2, 0x27).build();
    bus->blockDeviceFile(1);
    I2CSetup dialog;
    const int before = deviceFileDescriptors();

    chooseLine(dialog, 1);
    click(dialog, "SelectButton");
    const QString reason = "-1: Couldn't open /dev/i2c-1: Is a directory";
    QCOMPARE(texts(list(dialog, "DevList")), (QStringList{devicePlaceholder, reason}));
    QCOMPARE(dialog.getDevAddress(), -1);
    QCOMPARE(deviceFileDescriptors(), before);
    QVERIFY(bus->journal().empty());
    // Chosen, the reason gives no device, as the placeholder does.
    list(dialog, "DevList")->setCurrentRow(1);
    QCOMPARE(dialog.getDevAddress(), -1);

    // The dialog goes on: back clears the reason; another line, and its
    // display is found.
    click(dialog, "BackButton");
    QCOMPARE(texts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    chooseLine(dialog, 2);
    click(dialog, "SelectButton");
    QCOMPARE(texts(list(dialog, "DevList")), (QStringList{devicePlaceholder, "39: Device at 0x27"}));
}

// Every address answers, with bytes from 0x00 to 0xFF and two displays.
void tst_FaultsSetup::allEightAddressesAnswer()
{
    auto bus = sim::BusBuilder()
                   .line(1)
                   .device(1, 0x20, 0x00)
                   .device(1, 0x21, 0x01)
                   .device(1, 0x22, 0x7F)
                   .device(1, 0x23, 0x80)
                   .device(1, 0x24, 0xFE)
                   .device(1, 0x25, 0xFF)
                   .display(1, 0x26)
                   .display(1, 0x27)
                   .build();
    I2CSetup dialog;
    chooseLine(dialog, 1);
    click(dialog, "SelectButton");

    QStringList expected{devicePlaceholder};
    for (int a = 0x20; a <= 0x27; ++a)
        expected << QString("%1: Device at 0x%2").arg(a).arg(a, 0, 16);
    QCOMPARE(texts(list(dialog, "DevList")), expected);

    const auto log = bus->journal();
    QCOMPARE(countTransfers(log, sim::Event::Select), 8);
    QCOMPARE(countTransfers(log, sim::Event::Receive), 8);
    QCOMPARE(breaches(log, 0, log.size(), probing), QString());
    // The displays were only read: their pins are still at power-on level.
    for (int a : {0x26, 0x27}) {
        QVERIFY(bus->display(1, a).controller().operations().empty());
        QVERIFY(bus->display(1, a).backlight());
    }
}

enum LineFault { Healthy, SelectRefused, TransfersFail };

void tst_FaultsSetup::selectBackRounds_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QStringList>("listed");

    const QStringList found{devicePlaceholder, "32: Device at 0x20", "39: Device at 0x27"};
    QTest::newRow("line with devices") << int(Healthy) << found;
    QTest::newRow("line whose selections are refused") << int(SelectRefused) << QStringList{devicePlaceholder};
    QTest::newRow("line whose transfers all fail") << int(TransfersFail) << QStringList{devicePlaceholder};
    // No row for a device file that cannot be opened: umockdev's preload
    // keeps a socket for every failed open of a device node and gives up
    // after a few dozen; deviceFileThatCannotBeOpened has the single one.
}

// 200 rounds of Select and Back: each probe lists the devices once and
// closes its descriptor.
void tst_FaultsSetup::selectBackRounds()
{
    QFETCH(int, fault);
    QFETCH(QStringList, listed);
    constexpr int ROUNDS = 200;

    sim::BusBuilder builder;
    builder.line(1).device(1, 0x20, 0xFF).display(1, 0x27);
    if (fault == SelectRefused)
        builder.refuseSelect(1, EBUSY);
    if (fault == TransfersFail)
        builder.failTransfers(1, EIO, 0);
    auto bus = builder.build();

    I2CSetup dialog;
    chooseLine(dialog, 1);
    const int before = openDescriptors();
    for (int round = 0; round < ROUNDS; ++round) {
        click(dialog, "SelectButton");
        QCOMPARE(texts(list(dialog, "DevList")), listed);
        click(dialog, "BackButton");
        QCOMPARE(texts(list(dialog, "DevList")), QStringList{devicePlaceholder});
    }

    QTRY_COMPARE(bus->opens(1), ROUNDS);
    // The far end of each simulated device file closes a moment after ours.
    QTRY_COMPARE(openDescriptors(), before);
    const auto log = bus->journal();
    QCOMPARE(breaches(log, 0, log.size(), probing), QString());
    QCOMPARE(countTransfers(log, sim::Event::Select), 8 * ROUNDS);
    QCOMPARE(dialog.getState(), 11);
}

QTEST_MAIN(tst_FaultsSetup)
#include "tst_faultssetup.moc"
