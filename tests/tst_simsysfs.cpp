// SPDX-License-Identifier: MIT
// The simulator's testbed as a program finds it: the bus lines under
// /sys/class/i2c-dev/ and their /dev nodes, the faults of the layout
// (a name file missing, a node missing or denied), and the testbed's
// directory gone with its bus.
#include "simfixture.h"
#include "withoutdacoverride.h"

#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray readFile(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return QByteArray("<missing>");
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return QByteArray(buf, int(n));
}

}  // namespace

class tst_SimSysfs : public SimBusTest
{
    Q_OBJECT

private slots:
    void linesAppearInSysfs();
    void noLinesNoClassDirectory();
    void deviceFileMissing();
    void deniedDeviceFile();
    void testbedDirectoryGoesWithTheBus_data();
    void testbedDirectoryGoesWithTheBus();
};

void tst_SimSysfs::linesAppearInSysfs()
{
    auto bus = built(sim::BusBuilder().line(1, "first adapter").line(12, std::string("odd\xff\n", 5)));
    QCOMPARE(readFile("/sys/class/i2c-dev/i2c-1/name"), QByteArray("first adapter"));
    QCOMPARE(readFile("/sys/class/i2c-dev/i2c-12/name"), QByteArray("odd\xff\n"));
    QVERIFY(access("/dev/i2c-1", F_OK) == 0);
    QVERIFY(access("/dev/i2c-12", F_OK) == 0);

    auto unnamed = std::unique_ptr<sim::Bus>();
    bus.reset();
    unnamed = built(sim::BusBuilder().line(3).noNameFile(3));
    QCOMPARE(readFile("/sys/class/i2c-dev/i2c-3/name"), QByteArray("<missing>"));
}

void tst_SimSysfs::noLinesNoClassDirectory()
{
    auto bus = built(sim::BusBuilder());
    QVERIFY(access("/sys/class/i2c-dev", F_OK) != 0);
}

void tst_SimSysfs::deviceFileMissing()
{
    auto bus = built(sim::BusBuilder().line(4).noDeviceFile(4).display(4, 0x27));
    QVERIFY(access("/sys/class/i2c-dev/i2c-4", F_OK) == 0);
    errno = 0;
    QCOMPARE(open("/dev/i2c-4", O_RDWR), -1);
    QCOMPARE(errno, ENOENT);
}

// A node that nobody may open: EACCES for a user, and for root without
// CAP_DAC_OVERRIDE; nothing answers on it.
void tst_SimSysfs::deniedDeviceFile()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    bus->denyDeviceFile(1);
    QVERIFY(access("/dev/i2c-1", F_OK) == 0);
    int fd = 0;
    int error = 0;
    {
        WithoutDacOverride asUser;
        errno = 0;
        fd = open("/dev/i2c-1", O_RDWR);
        error = errno;
    }
    QCOMPARE(fd, -1);
    QCOMPARE(error, EACCES);
    QCOMPARE(bus->opens(1), 0);
}

enum Layout { Plain, UnreadableName, StrayEntry, BlockedDeviceFile, RemovedDeviceFile, DeniedDeviceFile };

void tst_SimSysfs::testbedDirectoryGoesWithTheBus_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("a line with a display") << int(Plain);
    QTest::newRow("a name file that cannot be read") << int(UnreadableName);
    QTest::newRow("a stray class entry") << int(StrayEntry);
    QTest::newRow("a blocked device file") << int(BlockedDeviceFile);
    QTest::newRow("a removed device file") << int(RemovedDeviceFile);
    QTest::newRow("a denied device file") << int(DeniedDeviceFile);
}

// Whatever the testbed holds, also what the faults put into it, its
// directory is gone once the bus is.
void tst_SimSysfs::testbedDirectoryGoesWithTheBus()
{
    QFETCH(int, layout);
    sim::BusBuilder builder;
    builder.line(1).display(1, 0x27);
    if (layout == UnreadableName)
        builder.unreadableNameFile(1);
    if (layout == StrayEntry)
        builder.classEntry("i2c-abc");
    auto bus = builder.build();
    const QString dir = QString::fromStdString(bus->rootDir());
    if (layout == BlockedDeviceFile)
        bus->blockDeviceFile(1);
    if (layout == RemovedDeviceFile)
        bus->removeDeviceFile(1);
    if (layout == DeniedDeviceFile)
        bus->denyDeviceFile(1);
    int fd = open("/dev/i2c-1", O_RDWR);
    if (fd >= 0)
        close(fd);
    QVERIFY(QFileInfo(dir).isDir());
    bus.reset();
    QVERIFY(!QFileInfo::exists(dir));
}

QTEST_GUILESS_MAIN(tst_SimSysfs)
#include "tst_simsysfs.moc"
