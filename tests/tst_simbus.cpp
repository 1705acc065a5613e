// SPDX-License-Identifier: MIT
// The simulated bus as a program on it sees it: sysfs entries, device
// nodes, ioctls and SMBus byte transfers through libi2c.
#include "sim/bus.h"
#include "withoutdacoverride.h"

#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

namespace {

// Returns at most the first 512 bytes of a file. A file that cannot be opened gives "<missing>",
// which keeps it apart from an empty one.
QByteArray readFile(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return QByteArray("<missing>");
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    // The length is passed because fread() adds no terminating zero; it also keeps zero bytes
    // within the content.
    return QByteArray(buf, int(n));
}

// The testbed directories of the buses built by the running test function;
// cleanup() checks that each went with its bus.
QStringList testbeds;

// Builds the bus and notes its directory at once, so that cleanup() can check it even when the
// test function returns early on a failure. The caller owns the bus.
std::unique_ptr<sim::Bus> built(sim::BusBuilder &builder)
{
    std::unique_ptr<sim::Bus> bus = builder.build();
    testbeds << QString::fromStdString(bus->rootDir());
    return bus;
}

std::unique_ptr<sim::Bus> built(sim::BusBuilder &&builder)
{
    // The named parameter is an lvalue here, so this calls the overload above and not itself.
    // Tests can thus pass a temporary builder.
    return built(builder);
}

// Opens /dev/i2c-N and selects an address; -1 if either fails.
int openAt(int line, int address)
{
    int fd = open(("/dev/i2c-" + std::to_string(line)).c_str(), O_RDWR);
    // The forced request also selects an address that a kernel driver holds. If the open failed,
    // the test is skipped and fd is already -1.
    if (fd >= 0 && ioctl(fd, I2C_SLAVE_FORCE, address) < 0) {
        // The descriptor is closed before the failure is reported, as the caller gets no number to
        // close it by. On success the caller has to close it.
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Uses the simulated bus the way an ordinary program would, with open(), ioctl(), libi2c calls and
// reads under /sys, and compares the results with what the bus object recorded. Most tests follow
// one path: build a bus, open a line with an address selected, transfer bytes, close, then ask the
// bus. Faults are set either on the builder or later on the running bus. Opens are reported by a
// umockdev worker, so their count may lag behind the program and is polled where a test needs it.
// cleanup() runs after each test function and checks the directories noted by built().
class tst_SimBus : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void linesAppearInSysfs();
    void noLinesNoClassDirectory();
    void deviceFileMissing();
    void faultsSwitchedOnLater();
    void sendAndReceiveReachTheDevice();
    void absentAddressIsNotAcknowledged();
    void selectErrors_data();
    void selectErrors();
    void kernelDriverNeedsForce();
    void functionalityIsSendAndReceiveByte();
    void unknownRequestsFail();
    void transfersFailFromAGivenOne();
    void transfersFailBetweenTwo();
    void powerCycleResetsTheModule();
    void deniedDeviceFile();
    void responderAnswersItsByte_data();
    void responderAnswersItsByte();
    void journalKeepsOrder();
    void testbedDirectoryGoesWithTheBus_data();
    void testbedDirectoryGoesWithTheBus();
};

// As umockdev's own tests do: no testbed outlives its bus.
void tst_SimBus::cleanup()
{
    // The buses are locals of the test functions and so are already destroyed here, also after a
    // check that failed and returned early.
    for (const QString &dir : testbeds)
        QVERIFY2(!QFileInfo::exists(dir), qPrintable(dir + " is still there"));
    testbeds.clear();
}

void tst_SimBus::linesAppearInSysfs()
{
    // The length of 5 covers o, d, d, the byte 0xFF and the newline. 0xFF occurs in no valid
    // UTF-8, so this shows that names pass through as raw bytes.
    auto bus = built(sim::BusBuilder().line(1, "first adapter").line(12, std::string("odd\xff\n", 5)));
    QCOMPARE(readFile("/sys/class/i2c-dev/i2c-1/name"), QByteArray("first adapter"));
    QCOMPARE(readFile("/sys/class/i2c-dev/i2c-12/name"), QByteArray("odd\xff\n"));
    QVERIFY(access("/dev/i2c-1", F_OK) == 0);
    QVERIFY(access("/dev/i2c-12", F_OK) == 0);

    auto unnamed = std::unique_ptr<sim::Bus>();
    // The first bus goes before the second is built, so that the two never exist side by side.
    bus.reset();
    unnamed = built(sim::BusBuilder().line(3).noNameFile(3));
    QCOMPARE(readFile("/sys/class/i2c-dev/i2c-3/name"), QByteArray("<missing>"));
}

void tst_SimBus::noLinesNoClassDirectory()
{
    auto bus = built(sim::BusBuilder());
    QVERIFY(access("/sys/class/i2c-dev", F_OK) != 0);
}

void tst_SimBus::deviceFileMissing()
{
    auto bus = built(sim::BusBuilder().line(4).noDeviceFile(4).display(4, 0x27));
    QVERIFY(access("/sys/class/i2c-dev/i2c-4", F_OK) == 0);
    // errno is cleared first because successful calls leave it alone; the value compared below
    // then comes from this open().
    errno = 0;
    QCOMPARE(open("/dev/i2c-4", O_RDWR), -1);
    QCOMPARE(errno, ENOENT);
}

void tst_SimBus::faultsSwitchedOnLater()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    QVERIFY(fd >= 0);
    // The refusal is switched on while the descriptor is already open, and it applies to that one
    // too. An error of 0 lifts it again.
    bus->refuseSelect(1, EINVAL);
    errno = 0;
    QCOMPARE(ioctl(fd, I2C_SLAVE_FORCE, 0x27), -1);
    QCOMPARE(errno, EINVAL);
    bus->refuseSelect(1, 0);
    QCOMPARE(ioctl(fd, I2C_SLAVE_FORCE, 0x27), 0);
    close(fd);

    // Waits until the open made by openAt() is counted, so that the count of 1 after the removal
    // cannot be confused with a late report.
    QTRY_COMPARE(bus->opens(1), 1);
    bus->removeDeviceFile(1);
    errno = 0;
    QCOMPARE(open("/dev/i2c-1", O_RDWR), -1);
    QCOMPARE(errno, ENOENT);
    // Only the device node is gone; the line's class entry stays.
    QVERIFY(access("/sys/class/i2c-dev/i2c-1/name", F_OK) == 0);
    // Nothing answers on a removed node: the failed open is no open of the
    // line, not even one that the bus learns of later.
    QTest::qWait(100);
    QCOMPARE(bus->opens(1), 1);
}

void tst_SimBus::sendAndReceiveReachTheDevice()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    QVERIFY(fd >= 0);
    QCOMPARE(i2c_smbus_read_byte(fd), 0xFF);          // expander pins after power-on
    // 0x08 sets the backlight bit alone. The enable bit 0x04 never rises, so the controller
    // latches nothing and its display stays off while the light goes on.
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), 0);
    QCOMPARE(i2c_smbus_read_byte(fd), 0x08);
    close(fd);
    QVERIFY(!bus->display(1, 0x27).controller().displayOn());
    QVERIFY(bus->display(1, 0x27).backlight());
    QCOMPARE(bus->sent(1, 0x27), std::vector<uint8_t>{0x08});
}

void tst_SimBus::absentAddressIsNotAcknowledged()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x26);
    // Selecting an address succeeds even if no device is there. Only the transfer finds out, and
    // libi2c returns the error as a negative number.
    QVERIFY(fd >= 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), -ENXIO);
    QCOMPARE(i2c_smbus_read_byte(fd), -ENXIO);
    close(fd);
    // A descriptor without a selected address talks to 0x00.
    fd = open("/dev/i2c-1", O_RDWR);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), -ENXIO);
    close(fd);
    QVERIFY(bus->sent(1, 0x27).empty());
}

void tst_SimBus::selectErrors_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<unsigned long>("request");
    QTest::addColumn<long>("address");
    QTest::addColumn<int>("expected");

    // The casts matter: QFETCH() requires the type of the column, and the request constants are
    // plain ints or of another width.
    QTest::newRow("forced selection accepted") << 0 << (unsigned long)I2C_SLAVE_FORCE << 0x27L << 0;
    QTest::newRow("plain selection accepted") << 0 << (unsigned long)I2C_SLAVE << 0x20L << 0;
    // Seven bits end at 0x7F, which is 127, so 0x80 is the first address that must be rejected.
    QTest::newRow("address beyond 7 bits") << 0 << (unsigned long)I2C_SLAVE_FORCE << 0x80L << EINVAL;
    QTest::newRow("kernel refuses with EINVAL") << EINVAL << (unsigned long)I2C_SLAVE_FORCE << 0x27L << EINVAL;
    QTest::newRow("kernel refuses with EBUSY") << EBUSY << (unsigned long)I2C_SLAVE << 0x27L << EBUSY;
}

void tst_SimBus::kernelDriverNeedsForce()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).kernelDriver(1, 0x27));
    int fd = open("/dev/i2c-1", O_RDWR);
    errno = 0;
    // A plain selection respects the kernel driver's claim on the address and fails, while the
    // forced one on the same descriptor goes through.
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x27), -1);
    QCOMPARE(errno, EBUSY);
    QCOMPARE(ioctl(fd, I2C_SLAVE_FORCE, 0x27), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), 0);
    close(fd);
}

void tst_SimBus::selectErrors()
{
    QFETCH(int, refusal);
    QFETCH(unsigned long, request);
    QFETCH(long, address);
    QFETCH(int, expected);
    sim::BusBuilder builder;
    builder.line(1).display(1, 0x27);
    if (refusal)
        builder.refuseSelect(1, refusal);
    auto bus = built(builder);
    int fd = open("/dev/i2c-1", O_RDWR);
    QVERIFY(fd >= 0);
    errno = 0;
    // The expected error also decides the return value: 0 asks for a return of 0 with errno left
    // at 0, and EBUSY asks for -1 with errno EBUSY.
    QCOMPARE(ioctl(fd, request, address), expected ? -1 : 0);
    QCOMPARE(errno, expected);
    close(fd);
}

// As i2c-dev answers it: the adapter's functionality bits, here SMBus Send
// Byte and Receive Byte and nothing else.
void tst_SimBus::functionalityIsSendAndReceiveByte()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = open("/dev/i2c-1", O_RDWR);
    QVERIFY(fd >= 0);
    // Starting with every bit set shows that the request writes the whole value; bits left over
    // from before would fail the comparison.
    unsigned long funcs = ~0UL;
    QCOMPARE(ioctl(fd, I2C_FUNCS, &funcs), 0);
    QCOMPARE(funcs, (unsigned long)(I2C_FUNC_SMBUS_READ_BYTE | I2C_FUNC_SMBUS_WRITE_BYTE));
    close(fd);
    for (const sim::Transfer &t : bus->journal())
        QCOMPARE(t.kind, sim::Transfer::Open);     // no transfer on the bus
}

void tst_SimBus::unknownRequestsFail()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    // A request number that i2c-dev does not know.
    constexpr unsigned long UNKNOWN_REQUEST = 0x07FF;
    unsigned long funcs = 0;
    errno = 0;
    // The argument is a valid pointer, so the error can only concern the request number.
    QCOMPARE(ioctl(fd, UNKNOWN_REQUEST, &funcs), -1);
    QCOMPARE(errno, ENOTTY);
    // This is a known request with a transfer type that the adapter does not offer: a command byte
    // with a data byte, instead of a single byte.
    QCOMPARE(i2c_smbus_write_byte_data(fd, 0x01, 0x02), -ENOTTY);
    close(fd);
}

void tst_SimBus::transfersFailFromAGivenOne()
{
    // The last argument is the number of transfers that still succeed. 0x01 and 0x02 pass, then
    // 0x03 and the read fail. The selection made by openAt() does not count as one.
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).failTransfers(1, EIO, 2));
    int fd = openAt(1, 0x27);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x01), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x02), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x03), -EIO);
    QCOMPARE(i2c_smbus_read_byte(fd), -EIO);
    bus->restoreTransfers(1);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x04), 0);
    // Without a count the very next transfer fails.
    bus->failTransfers(1, EREMOTEIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x05), -EREMOTEIO);
    close(fd);
    QCOMPARE(bus->sent(1, 0x27), (std::vector<uint8_t>{0x01, 0x02, 0x04}));
    // The pins still hold 0x04, the last byte that got through, so the failed 0x05 left no mark.
    // The module is asked directly, because transfers on the line are failing.
    QCOMPARE(bus->display(1, 0x27).receiveByte(), uint8_t(0x04));
}

void tst_SimBus::responderAnswersItsByte_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("0x00") << 0x00;
    QTest::newRow("0x01") << 0x01;
    QTest::newRow("0xFF") << 0xFF;
}

void tst_SimBus::responderAnswersItsByte()
{
    QFETCH(int, answer);
    auto bus = built(sim::BusBuilder().line(2).device(2, 0x20, uint8_t(answer)));
    int fd = openAt(2, 0x20);
    QCOMPARE(i2c_smbus_read_byte(fd), answer);
    // The responder acknowledges the byte but keeps its answer, unlike the display, whose pins
    // read back what was last written.
    QCOMPARE(i2c_smbus_write_byte(fd, 0x55), 0);
    QCOMPARE(i2c_smbus_read_byte(fd), answer);
    close(fd);
}

void tst_SimBus::journalKeepsOrder()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    i2c_smbus_write_byte(fd, 0x08);
    // The pause is recorded too: it is the [3] in the trace and the Sleep entry between the two
    // sends.
    usleep(3);
    i2c_smbus_write_byte(fd, 0x0C);
    i2c_smbus_read_byte(fd);
    close(fd);
    // The open has to be reported before the journal is read and cleared; a late report could
    // otherwise put an entry into the emptied journal.
    QTRY_COMPARE(bus->opens(1), 1);
    QCOMPARE(bus->trace(1, 0x27), std::string("08 [3] 0C"));

    std::vector<sim::Transfer::Kind> kinds;
    // Starts below zero so that a first entry at time 0 passes. Equal times are allowed, going
    // backwards is not.
    sim::Nanos last = -1;
    for (const sim::Transfer &t : bus->journal()) {
        if (t.kind == sim::Transfer::Open)
            continue;       // reported by umockdev's worker as it accepts the descriptor
        kinds.push_back(t.kind);
        QVERIFY(t.time >= last);
        last = t.time;
    }
    using K = sim::Transfer;
    // The Select comes from openAt(). The Receive at the end is in the journal, though the trace
    // leaves it out.
    QCOMPARE(kinds, (std::vector<sim::Transfer::Kind>{K::Select, K::Send, K::Sleep, K::Send, K::Receive}));
    bus->clearJournal();
    QVERIFY(bus->journal().empty());
}

// A contact lost for a stretch of transfers, counted from the call: the
// transfers before and after it go through.
void tst_SimBus::transfersFailBetweenTwo()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    // The two numbers are the first and last failing transfer, counted from 0 at this call. 0x01
    // is number 0 and passes, 0x02 and the read are 1 and 2 and fail, and 0x04 is number 3 and
    // passes.
    bus->failTransfersBetween(1, 1, 2, ENXIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x01), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x02), -ENXIO);
    QCOMPARE(i2c_smbus_read_byte(fd), -ENXIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x04), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x05), 0);
    // A range from 0 to 0 hits just the next transfer, and the error is EIO when none is given.
    bus->failTransfersBetween(1, 0, 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x06), -EIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x07), 0);
    close(fd);
    QCOMPARE(bus->sent(1, 0x27), (std::vector<uint8_t>{0x01, 0x04, 0x05, 0x07}));
}

// Power lost and back: the expander's pins high, the controller in 8-bit
// mode with the display off and its memory blank, as when it was built.
void tst_SimBus::powerCycleResetsTheModule()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).device(1, 0x20, 0x5A));
    int fd = openAt(1, 0x27);
    // An 8-bit Function Set for 4-bit mode, then Display On and the
    // character 'A' (RS in bit 8), each as two nibbles latched on E's
    // falling edge.
    auto nibble = [fd](int rs, int value) {
        // The value goes to the upper four bits, 0x08 keeps the backlight on, and 0x04 is E. For
        // value 4 with rs 1 this sends 0x4D and then 0x49, and the controller takes the nibble at
        // the second byte.
        i2c_smbus_write_byte(fd, uint8_t(value << 4 | 0x08 | rs | 0x04));
        i2c_smbus_write_byte(fd, uint8_t(value << 4 | 0x08 | rs));
    };
    // A single nibble is enough here, as the controller is still in 8-bit mode and takes each
    // latch for a whole instruction. From the next one on, two nibbles make a byte.
    nibble(0, 0x2);
    for (int byte : {0x0C, 0x141}) {
        // 0x0C gives rs 0 and the nibbles 0 and C; 0x141 gives rs 1 and the nibbles 4 and 1, which
        // is 0x41, the letter A.
        const int rs = byte >> 8;
        nibble(rs, (byte >> 4) & 0xF);
        nibble(rs, byte & 0xF);
    }
    // Proves that the module has left its initial state; without this the checks after the power
    // cycle would also pass if nothing had been reset.
    QVERIFY(bus->display(1, 0x27).controller().displayOn());
    QCOMPARE(bus->display(1, 0x27).row(0).substr(0, 1), std::string("A"));

    bus->powerCycle(1, 0x27);
    bus->powerCycle(1, 0x20);
    const sim::Lcd1602Module module = bus->display(1, 0x27);
    QCOMPARE(module.pins(), uint8_t(0xFF));
    QVERIFY(module.controller().eightBit());
    QVERIFY(!module.controller().displayOn());
    // The count of nibbles has to start afresh as well, or the first nibble after power returns
    // could be paired with one from before.
    QVERIFY(!module.controller().awaitingLowNibble());
    QCOMPARE(module.row(0), std::string(16, ' '));
    QVERIFY(module.controller().operations().empty());
    close(fd);
    fd = openAt(1, 0x20);
    // A responder has no state to lose, so it answers the byte it was built with.
    QCOMPARE(i2c_smbus_read_byte(fd), 0x5A);
    close(fd);
}

// A node that nobody may open: EACCES for a user, and for root without
// CAP_DAC_OVERRIDE; nothing answers on it.
void tst_SimBus::deniedDeviceFile()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    bus->denyDeviceFile(1);
    // F_OK asks only whether the node exists, so a denied node differs from a removed one, where
    // this check would fail.
    QVERIFY(access("/dev/i2c-1", F_OK) == 0);
    int fd = 0;
    int error = 0;
    {
        WithoutDacOverride asUser;
        errno = 0;
        fd = open("/dev/i2c-1", O_RDWR);
        // errno is saved within the block, because the end of asUser's scope may run calls that
        // change it.
        error = errno;
    }
    QCOMPARE(fd, -1);
    QCOMPARE(error, EACCES);
    QCOMPARE(bus->opens(1), 0);
}

// One value for each state in which a bus is torn down. The rows carry it as int, which spares
// registering the type with Qt's meta-type system.
enum Layout { Plain, UnreadableName, StrayEntry, BlockedDeviceFile, RemovedDeviceFile, DeniedDeviceFile };

void tst_SimBus::testbedDirectoryGoesWithTheBus_data()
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
void tst_SimBus::testbedDirectoryGoesWithTheBus()
{
    QFETCH(int, layout);
    sim::BusBuilder builder;
    builder.line(1).display(1, 0x27);
    // These two layouts are set on the builder, before the testbed exists; the other three faults
    // are applied to the finished bus further down.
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
    // Tries the node in whatever state the layout left it. The open may fail, so only a valid
    // descriptor is closed, and that happens before the bus goes.
    int fd = open("/dev/i2c-1", O_RDWR);
    if (fd >= 0)
        close(fd);
    // The directory must be there first, or its absence after the reset would prove nothing.
    QVERIFY(QFileInfo(dir).isDir());
    bus.reset();
    QVERIFY(!QFileInfo::exists(dir));
}

// Runs without a GUI, yet with the event loop of a QCoreApplication that the waiting checks use.
QTEST_GUILESS_MAIN(tst_SimBus)
#include "tst_simbus.moc"
