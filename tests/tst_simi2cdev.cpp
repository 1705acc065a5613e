// SPDX-License-Identifier: MIT
// The simulator's i2c-dev front as a program on it sees it: each request
// of the interface answered as the kernel answers it, the address each
// open file selects, the SMBus transactions as the bytes they put on the
// wire, combined messages and the expander's and other devices' answers.
#include "simfixture.h"

#include <QtTest>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <i2c/smbus.h>
}

namespace {

// The requests of the i2c-dev interface that the tests make, each in one way.
enum Request {
    Quick, QuickRead, SendByte, ReceiveByte, WriteByteData, ReadByteData, WriteWordData, ReadWordData,
    ProcessCall, BlockWrite, BlockRead, BlockProcessCall, I2cBlockWrite, I2cBlockRead,
    EmptyBlockWrite, OversizedBlockWrite, SmbusSizeOutOfRange, SmbusDirectionOutOfRange, SmbusDataMissing,
    Write1, Write3, WriteOverLimit, WriteEmpty, Read1, Read3,
    Rdwr2, Rdwr42, Rdwr43, RdwrNone, RdwrNullMessages, RdwrOversized, RdwrTenBit, RdwrRecvLen, RdwrRecvLenTooShort,
    TenBitOn, TenBitOff, PecOn, Retries, RetriesOverLimit, Timeout, TimeoutOverLimit,
};

// Sends `count` messages in one I2C_RDWR: a write of two bytes and a read
// of one, in turn, all to `address`, with `flags` on the first.
int combined(int fd, int address, unsigned count, unsigned flags = 0, uint16_t firstLength = 2)
{
    static uint8_t buffers[64][40];
    std::vector<i2c_msg> msgs(count);
    for (unsigned i = 0; i < count; ++i) {
        bool read = i % 2;
        msgs[i] = {uint16_t(address), uint16_t(read ? I2C_M_RD : 0), uint16_t(read ? 1 : 2), buffers[i]};
        buffers[i][0] = 0x08;
        buffers[i][1] = 0x0C;
    }
    if (count) {
        msgs[0].flags |= uint16_t(flags);
        msgs[0].len = firstLength;
    }
    i2c_rdwr_ioctl_data set{msgs.data(), count};
    return ioctl(fd, I2C_RDWR, &set);
}

int smbusRaw(int fd, uint8_t readWrite, uint32_t size, i2c_smbus_data *data)
{
    i2c_smbus_ioctl_data args{readWrite, 0x01, size, data};
    return ioctl(fd, I2C_SMBUS, &args);
}

// Makes the request on a descriptor with an address selected: its result
// as the C library gives it, -1 and errno for a failure (libi2c's SMBus
// calls give -1 or the negative errno, with errno set by the ioctl).
int perform(int fd, Request request)
{
    uint8_t block[64] = {3, 0x08, 0x0C, 0x08};
    std::vector<uint8_t> big(9000, 0x08);
    i2c_smbus_data data{};
    auto smbus = [](int r) { return r < 0 ? -1 : r; };
    switch (request) {
    case Quick: return smbus(i2c_smbus_write_quick(fd, I2C_SMBUS_WRITE));
    case QuickRead: return smbus(i2c_smbus_write_quick(fd, I2C_SMBUS_READ));
    case SendByte: return smbus(i2c_smbus_write_byte(fd, 0x08));
    case ReceiveByte: return smbus(i2c_smbus_read_byte(fd));
    case WriteByteData: return smbus(i2c_smbus_write_byte_data(fd, 0x08, 0x0C));
    case ReadByteData: return smbus(i2c_smbus_read_byte_data(fd, 0x08));
    case WriteWordData: return smbus(i2c_smbus_write_word_data(fd, 0x08, 0x080C));
    case ReadWordData: return smbus(i2c_smbus_read_word_data(fd, 0x08));
    case ProcessCall: return smbus(i2c_smbus_process_call(fd, 0x08, 0x080C));
    case BlockWrite: return smbus(i2c_smbus_write_block_data(fd, 0x08, 3, block + 1));
    case BlockRead: return smbus(i2c_smbus_read_block_data(fd, 0x08, block));
    case BlockProcessCall: return smbus(i2c_smbus_block_process_call(fd, 0x08, 3, block + 1));
    case I2cBlockWrite: return smbus(i2c_smbus_write_i2c_block_data(fd, 0x08, 3, block + 1));
    case I2cBlockRead: return smbus(i2c_smbus_read_i2c_block_data(fd, 0x08, 4, block));
    case EmptyBlockWrite:
        data.block[0] = 0;
        return smbusRaw(fd, I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA, &data);
    case OversizedBlockWrite:
        data.block[0] = I2C_SMBUS_BLOCK_MAX + 1;
        return smbusRaw(fd, I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA, &data);
    case SmbusSizeOutOfRange: return smbusRaw(fd, I2C_SMBUS_WRITE, 99, &data);
    case SmbusDirectionOutOfRange: return smbusRaw(fd, 2, I2C_SMBUS_BYTE_DATA, &data);
    case SmbusDataMissing: return smbusRaw(fd, I2C_SMBUS_WRITE, I2C_SMBUS_BYTE_DATA, nullptr);
    case Write1: return int(write(fd, block + 1, 1));
    case Write3: return int(write(fd, block + 1, 3));
    case WriteOverLimit: return int(write(fd, big.data(), big.size()));
    case WriteEmpty: return int(write(fd, block, 0));
    case Read1: return int(read(fd, block, 1));
    case Read3: return int(read(fd, block, 3));
    case Rdwr2: return combined(fd, 0x27, 2);
    case Rdwr42: return combined(fd, 0x27, I2C_RDWR_IOCTL_MAX_MSGS);
    case Rdwr43: return combined(fd, 0x27, I2C_RDWR_IOCTL_MAX_MSGS + 1);
    case RdwrNone: return combined(fd, 0x27, 0);
    case RdwrNullMessages: {
        i2c_rdwr_ioctl_data set{nullptr, 1};
        return ioctl(fd, I2C_RDWR, &set);
    }
    case RdwrOversized: {
        i2c_msg m{0x27, 0, 8193, big.data()};
        i2c_rdwr_ioctl_data set{&m, 1};
        return ioctl(fd, I2C_RDWR, &set);
    }
    case RdwrTenBit: return combined(fd, 0x27, 1, I2C_M_TEN);
    case RdwrRecvLen: {
        i2c_msg m{0x27, I2C_M_RD | I2C_M_RECV_LEN, 34, block};
        block[0] = 1;
        i2c_rdwr_ioctl_data set{&m, 1};
        return ioctl(fd, I2C_RDWR, &set);
    }
    case RdwrRecvLenTooShort: {
        i2c_msg m{0x27, I2C_M_RD | I2C_M_RECV_LEN, 8, block};
        block[0] = 1;
        i2c_rdwr_ioctl_data set{&m, 1};
        return ioctl(fd, I2C_RDWR, &set);
    }
    case TenBitOn: return ioctl(fd, I2C_TENBIT, 1L);
    case TenBitOff: return ioctl(fd, I2C_TENBIT, 0L);
    case PecOn: return ioctl(fd, I2C_PEC, 1L);
    case Retries: return ioctl(fd, I2C_RETRIES, 3L);
    case RetriesOverLimit: return ioctl(fd, I2C_RETRIES, (unsigned long)INT_MAX + 1);
    case Timeout: return ioctl(fd, I2C_TIMEOUT, 100L);
    case TimeoutOverLimit: return ioctl(fd, I2C_TIMEOUT, (unsigned long)INT_MAX / 10 + 1);
    }
    return -1;
}

}  // namespace

Q_DECLARE_METATYPE(Request)

class tst_SimI2cDev : public SimBusTest
{
    Q_OBJECT

private slots:
    void sendAndReceiveReachTheDevice();
    void absentAddressIsNotAcknowledged();
    void selectErrors_data();
    void selectErrors();
    void kernelDriverNeedsForce();
    void functionalityIsAnOrdinaryAdapters();
    void unknownRequestsFail();
    void requestsAnsweredAsTheKernelAnswers_data();
    void requestsAnsweredAsTheKernelAnswers();
    void everyByteOfAMessageIsLatchedInTurn_data();
    void everyByteOfAMessageIsLatchedInTurn();
    void readsGiveTheExpandersPins();
    void packetErrorCheckIsOneMoreByte();
    void eachOpenFileKeepsItsOwnSelection();
    void combinedMessagesGoToTheirOwnAddresses();
    void failedMessageReachesNoDevice();
    void responderAnswersItsByte_data();
    void responderAnswersItsByte();
    void tenBitDescriptorIsRefusedByTheAdapter_data();
    void tenBitDescriptorIsRefusedByTheAdapter();
};

void tst_SimI2cDev::sendAndReceiveReachTheDevice()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    QVERIFY(fd >= 0);
    QCOMPARE(i2c_smbus_read_byte(fd), 0xFF);          // expander pins after power-on
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), 0);
    QCOMPARE(i2c_smbus_read_byte(fd), 0x08);
    close(fd);
    QVERIFY(!bus->display(1, 0x27).controller().displayOn());
    QVERIFY(bus->display(1, 0x27).backlight());
    QCOMPARE(bus->sent(1, 0x27), std::vector<uint8_t>{0x08});
}

void tst_SimI2cDev::absentAddressIsNotAcknowledged()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x26);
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

void tst_SimI2cDev::selectErrors_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<unsigned long>("request");
    QTest::addColumn<long>("address");
    QTest::addColumn<int>("expected");

    QTest::newRow("forced selection accepted") << 0 << (unsigned long)I2C_SLAVE_FORCE << 0x27L << 0;
    QTest::newRow("plain selection accepted") << 0 << (unsigned long)I2C_SLAVE << 0x20L << 0;
    QTest::newRow("address beyond 7 bits") << 0 << (unsigned long)I2C_SLAVE_FORCE << 0x80L << EINVAL;
    QTest::newRow("kernel refuses with EINVAL") << EINVAL << (unsigned long)I2C_SLAVE_FORCE << 0x27L << EINVAL;
    QTest::newRow("kernel refuses with EBUSY") << EBUSY << (unsigned long)I2C_SLAVE << 0x27L << EBUSY;
}

void tst_SimI2cDev::selectErrors()
{
    QFETCH(int, refusal);
    QFETCH(unsigned long, request);
    QFETCH(long, address);
    QFETCH(int, expected);
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).refuseSelect(1, refusal));
    int fd = open("/dev/i2c-1", O_RDWR);
    QVERIFY(fd >= 0);
    errno = 0;
    QCOMPARE(ioctl(fd, request, address), expected ? -1 : 0);
    QCOMPARE(errno, expected);
    close(fd);
}

void tst_SimI2cDev::kernelDriverNeedsForce()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).kernelDriver(1, 0x27));
    int fd = open("/dev/i2c-1", O_RDWR);
    errno = 0;
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x27), -1);
    QCOMPARE(errno, EBUSY);
    QCOMPARE(ioctl(fd, I2C_SLAVE_FORCE, 0x27), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), 0);
    close(fd);
}

// As i2c-dev answers it: the adapter's functionality bits, those of an
// ordinary I2C adapter with the SMBus transactions emulated on it.
void tst_SimI2cDev::functionalityIsAnOrdinaryAdapters()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = open("/dev/i2c-1", O_RDWR);
    QVERIFY(fd >= 0);
    unsigned long funcs = ~0UL;
    QCOMPARE(ioctl(fd, I2C_FUNCS, &funcs), 0);
    QCOMPARE(funcs, (unsigned long)(I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL));
    close(fd);
    for (const sim::Event &t : bus->journal())
        QCOMPARE(t.kind, sim::Event::Open);     // no transfer on the bus
}

void tst_SimI2cDev::unknownRequestsFail()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    // A request number that i2c-dev does not know.
    constexpr unsigned long UNKNOWN_REQUEST = 0x07FF;
    unsigned long funcs = 0;
    errno = 0;
    QCOMPARE(ioctl(fd, UNKNOWN_REQUEST, &funcs), -1);
    QCOMPARE(errno, ENOTTY);
    close(fd);
}

void tst_SimI2cDev::requestsAnsweredAsTheKernelAnswers_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("error");

    struct Row {
        const char *name;
        Request request;
        int result;         // at the module's address
        int error;
        bool needsDevice;   // sends a message: ENXIO where nothing answers
    };
    const Row rows[] = {
        {"SMBus Quick write", Quick, 0, 0, true},
        {"SMBus Quick read", QuickRead, 0, 0, true},
        {"Send Byte", SendByte, 0, 0, true},
        {"Receive Byte", ReceiveByte, 0xFF, 0, true},
        {"Write Byte Data", WriteByteData, 0, 0, true},
        {"Read Byte Data: the command byte, then the pins", ReadByteData, 0x08, 0, true},
        {"Write Word Data", WriteWordData, 0, 0, true},
        {"Read Word Data", ReadWordData, 0x0808, 0, true},
        {"Process Call", ProcessCall, 0x0808, 0, true},
        {"Block Write", BlockWrite, 0, 0, true},
        {"I2C Block Write", I2cBlockWrite, 0, 0, true},
        {"I2C Block Read of 4", I2cBlockRead, 4, 0, true},
        {"Block Read: the adapter cannot take the device's length", BlockRead, -1, EOPNOTSUPP, false},
        {"Block Process Call: likewise", BlockProcessCall, -1, EOPNOTSUPP, false},
        {"block of no bytes", EmptyBlockWrite, -1, EINVAL, false},
        {"block of 33 bytes", OversizedBlockWrite, -1, EINVAL, false},
        {"SMBus size unknown", SmbusSizeOutOfRange, -1, EINVAL, false},
        {"SMBus direction neither read nor write", SmbusDirectionOutOfRange, -1, EINVAL, false},
        {"SMBus data pointer missing", SmbusDataMissing, -1, EINVAL, false},
        {"write() of 1 byte", Write1, 1, 0, true},
        {"write() of 3 bytes", Write3, 3, 0, true},
        {"write() of 9000 bytes sends 8192", WriteOverLimit, 8192, 0, true},
        {"write() of no bytes: the address alone", WriteEmpty, 0, 0, true},
        {"read() of 1 byte", Read1, 1, 0, true},
        {"read() of 3 bytes", Read3, 3, 0, true},
        {"I2C_RDWR of 2 messages", Rdwr2, 2, 0, false},
        {"I2C_RDWR of 42 messages", Rdwr42, 42, 0, false},
        {"I2C_RDWR of 43 messages", Rdwr43, -1, EINVAL, false},
        {"I2C_RDWR of no message", RdwrNone, -1, EINVAL, false},
        {"I2C_RDWR without messages", RdwrNullMessages, -1, EINVAL, false},
        {"I2C_RDWR message of 8193 bytes", RdwrOversized, -1, EINVAL, false},
        {"I2C_RDWR with a 10-bit address", RdwrTenBit, -1, EOPNOTSUPP, false},
        {"I2C_RDWR length from the device", RdwrRecvLen, -1, EOPNOTSUPP, false},
        {"I2C_RDWR length from the device, buffer too short", RdwrRecvLenTooShort, -1, EINVAL, false},
        {"I2C_TENBIT on: no 10-bit addresses on this adapter", TenBitOn, 0, 0, false},
        {"I2C_TENBIT off", TenBitOff, 0, 0, false},
        {"I2C_PEC on", PecOn, 0, 0, false},
        {"I2C_RETRIES", Retries, 0, 0, false},
        {"I2C_RETRIES beyond INT_MAX", RetriesOverLimit, -1, EINVAL, false},
        {"I2C_TIMEOUT", Timeout, 0, 0, false},
        {"I2C_TIMEOUT beyond INT_MAX / 10", TimeoutOverLimit, -1, EINVAL, false},
    };
    for (const Row &r : rows) {
        QTest::newRow(r.name) << r.request << 0x27 << r.result << r.error;
        if (r.needsDevice)
            QTest::newRow(qPrintable(QString(r.name) + " where nothing answers")) << r.request << 0x26 << -1 << ENXIO;
    }
}

// Each request on /dev/i2c-N as dev-interface.rst and i2c-dev.c describe
// it: what succeeds, ENXIO where no device acknowledges, and the kernel's
// error number for what it refuses, never a silent success.
void tst_SimI2cDev::requestsAnsweredAsTheKernelAnswers()
{
    QFETCH(Request, request);
    QFETCH(int, address);
    QFETCH(int, result);
    QFETCH(int, error);
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, address);
    QVERIFY(fd >= 0);
    errno = 0;
    QCOMPARE(perform(fd, request), result);
    QCOMPARE(errno, error);
    close(fd);
    if (error)
        QVERIFY(bus->sent(1, 0x27).empty());
}

void tst_SimI2cDev::everyByteOfAMessageIsLatchedInTurn_data()
{
    // The bytes set the module's pins in turn: 0x08 backlight, 0x0C
    // backlight with E high. Every fall of E latches a nibble, an
    // instruction for the controller just powered on in 8-bit mode.
    QTest::addColumn<Request>("request");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("strobes");
    QTest::newRow("Write Byte Data: command, then data")
        << WriteByteData << QByteArray("\x08\x0C") << 0;
    QTest::newRow("Write Word Data: command, low byte, high byte")
        << WriteWordData << QByteArray("\x08\x0C\x08") << 1;
    QTest::newRow("write() of three bytes") << Write3 << QByteArray("\x08\x0C\x08") << 1;
    QTest::newRow("Block Write: the length byte is latched too")
        << BlockWrite << QByteArray("\x08\x03\x08\x0C\x08") << 1;
    QTest::newRow("I2C Block Write") << I2cBlockWrite << QByteArray("\x08\x08\x0C\x08") << 1;
    QTest::newRow("I2C_RDWR: a write and a read") << Rdwr2 << QByteArray("\x08\x0C") << 0;
}

void tst_SimI2cDev::everyByteOfAMessageIsLatchedInTurn()
{
    QFETCH(Request, request);
    QFETCH(QByteArray, sent);
    QFETCH(int, strobes);
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    QVERIFY(perform(fd, request) >= 0);
    close(fd);
    const std::vector<uint8_t> bytes = bus->sent(1, 0x27);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())), sent);
    const sim::Lcd1602Module module = bus->display(1, 0x27);
    QCOMPARE(module.pins(), uint8_t(sent.back()));
    QCOMPARE(int(module.controller().operations().size()), strobes);
}

void tst_SimI2cDev::readsGiveTheExpandersPins()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).device(1, 0x20, 0x5A));
    int fd = openAt(1, 0x27);
    uint8_t pins[3] = {0x4C};
    QCOMPARE(write(fd, pins, 1), ssize_t(1));
    QCOMPARE(read(fd, pins, 3), ssize_t(3));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(pins), 3), QByteArray("\x4C\x4C\x4C"));
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x20), 0);
    QCOMPARE(i2c_smbus_read_byte_data(fd, 0x00), 0x5A);
    uint8_t block[4] = {};
    QCOMPARE(i2c_smbus_read_i2c_block_data(fd, 0x00, 4, block), 4);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(block), 4), QByteArray("\x5A\x5A\x5A\x5A"));
    close(fd);
}

// With I2C_PEC the kernel appends the SMBus check byte, which a PCF8574
// takes as one more pin byte; a read's check byte is the pins again, which
// does not match.
void tst_SimI2cDev::packetErrorCheckIsOneMoreByte()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    QCOMPARE(ioctl(fd, I2C_PEC, 1L), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), 0);
    QCOMPARE(bus->sent(1, 0x27), (std::vector<uint8_t>{0x08, 0xB5}));   // CRC-8 of 0x4E 0x08
    QCOMPARE(i2c_smbus_read_byte(fd), -EBADMSG);
    QCOMPARE(ioctl(fd, I2C_PEC, 0L), 0);
    QCOMPARE(i2c_smbus_read_byte(fd), 0xB5);
    close(fd);
}

// Each file opened on the node has its own selected address and packet
// error check, as the kernel keeps one i2c_client per open file: two files
// used in turn each reach their own device, and a file opened after one is
// closed starts at 0x00 without the check.
void tst_SimI2cDev::eachOpenFileKeepsItsOwnSelection()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).display(1, 0x3F));
    int first = openAt(1, 0x27);
    int second = openAt(1, 0x3F);
    QCOMPARE(ioctl(second, I2C_PEC, 1L), 0);
    QCOMPARE(i2c_smbus_write_byte(first, 0x08), 0);
    QCOMPARE(i2c_smbus_write_byte(second, 0x08), 0);
    QCOMPARE(i2c_smbus_write_byte(first, 0x0C), 0);
    close(first);
    int third = open("/dev/i2c-1", O_RDWR);
    QCOMPARE(i2c_smbus_write_byte(third, 0x08), -ENXIO);
    QCOMPARE(ioctl(third, I2C_SLAVE, 0x27), 0);
    QCOMPARE(i2c_smbus_write_byte(third, 0x18), 0);
    QCOMPARE(i2c_smbus_write_byte(second, 0x0C), 0);
    close(third);
    close(second);
    QCOMPARE(bus->sent(1, 0x27), (std::vector<uint8_t>{0x08, 0x0C, 0x18}));
    // CRC-8 of 0x7E 0x08 and of 0x7E 0x0C.
    QCOMPARE(bus->sent(1, 0x3F), (std::vector<uint8_t>{0x08, 0x4C, 0x0C, 0x50}));
}

void tst_SimI2cDev::combinedMessagesGoToTheirOwnAddresses()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).display(1, 0x3F));
    int fd = open("/dev/i2c-1", O_RDWR);      // no address selected: each message has its own
    uint8_t first[] = {0x08, 0x18}, second[] = {0x28}, back = 0;
    i2c_msg msgs[] = {
        {0x27, 0, 2, first},
        {0x3F, 0, 1, second},
        {0x27, I2C_M_RD, 1, &back},
    };
    i2c_rdwr_ioctl_data set{msgs, 3};
    QCOMPARE(ioctl(fd, I2C_RDWR, &set), 3);
    QCOMPARE(back, uint8_t(0x18));
    close(fd);
    QCOMPARE(bus->sent(1, 0x27), (std::vector<uint8_t>{0x08, 0x18}));
    QCOMPARE(bus->sent(1, 0x3F), (std::vector<uint8_t>{0x28}));
}

// A message to an address where nothing answers ends the transfer: the
// messages before it reached their device, none after it did, and the
// journal shows no byte of the failed one as sent.
void tst_SimI2cDev::failedMessageReachesNoDevice()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = open("/dev/i2c-1", O_RDWR);
    uint8_t a[] = {0x01}, b[] = {0x02, 0x03}, c[] = {0x04};
    i2c_msg msgs[] = {{0x27, 0, 1, a}, {0x26, 0, 2, b}, {0x27, 0, 1, c}};
    i2c_rdwr_ioctl_data set{msgs, 3};
    errno = 0;
    QCOMPARE(ioctl(fd, I2C_RDWR, &set), -1);
    QCOMPARE(errno, ENXIO);
    close(fd);
    QCOMPARE(bus->sent(1, 0x27), std::vector<uint8_t>{0x01});
    QCOMPARE(bus->display(1, 0x27).receiveByte(), uint8_t(0x01));
    QVERIFY(bus->sent(1, 0x26).empty());
}

void tst_SimI2cDev::responderAnswersItsByte_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("0x00") << 0x00;
    QTest::newRow("0x01") << 0x01;
    QTest::newRow("0xFF") << 0xFF;
}

void tst_SimI2cDev::responderAnswersItsByte()
{
    QFETCH(int, answer);
    auto bus = built(sim::BusBuilder().line(2).device(2, 0x20, uint8_t(answer)));
    int fd = openAt(2, 0x20);
    QCOMPARE(i2c_smbus_read_byte(fd), answer);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x55), 0);
    QCOMPARE(i2c_smbus_read_byte(fd), answer);
    close(fd);
}

void tst_SimI2cDev::tenBitDescriptorIsRefusedByTheAdapter_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("error");
    // The messages of write(), read() and SMBus carry the descriptor's
    // I2C_M_TEN; those of I2C_RDWR only their own flags.
    QTest::newRow("Send Byte") << SendByte << -1 << EOPNOTSUPP;
    QTest::newRow("Write Byte Data") << WriteByteData << -1 << EOPNOTSUPP;
    QTest::newRow("SMBus Quick") << Quick << -1 << EOPNOTSUPP;
    QTest::newRow("write()") << Write3 << -1 << EOPNOTSUPP;
    QTest::newRow("read()") << Read1 << -1 << EOPNOTSUPP;
    QTest::newRow("I2C_RDWR with I2C_M_TEN") << RdwrTenBit << -1 << EOPNOTSUPP;
    QTest::newRow("I2C_RDWR of 7-bit messages") << Rdwr2 << 2 << 0;
}

// I2C_TENBIT only sets the descriptor's flag, as in the kernel; what is
// sent with it set, this adapter without I2C_FUNC_10BIT_ADDR refuses, and
// nothing reaches the module. Cleared again, the descriptor works as before.
void tst_SimI2cDev::tenBitDescriptorIsRefusedByTheAdapter()
{
    QFETCH(Request, request);
    QFETCH(int, result);
    QFETCH(int, error);
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    QVERIFY(fd >= 0);
    QCOMPARE(ioctl(fd, I2C_TENBIT, 1L), 0);
    errno = 0;
    QCOMPARE(perform(fd, request), result);
    QCOMPARE(errno, error);
    if (error)
        QVERIFY(bus->sent(1, 0x27).empty());
    // With the flag, I2C_SLAVE takes 10-bit addresses, up to 0x3FF.
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x3FF), 0);
    errno = 0;
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x400), -1);
    QCOMPARE(errno, EINVAL);
    QCOMPARE(ioctl(fd, I2C_TENBIT, 0L), 0);
    errno = 0;
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x80), -1);
    QCOMPARE(errno, EINVAL);
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x27), 0);
    const std::size_t before = bus->sent(1, 0x27).size();
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), 0);
    QCOMPARE(bus->sent(1, 0x27).size(), before + 1);
    close(fd);
}

QTEST_GUILESS_MAIN(tst_SimI2cDev)
#include "tst_simi2cdev.moc"
