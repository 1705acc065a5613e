// SPDX-License-Identifier: MIT
// The faults a test puts on a simulated line while the code under test
// runs: a refused selection, a removed node, transfers that fail from one
// on or over a stretch, a module whose power is cycled, and an SDA line
// held low.
#include "commonpins.h"
#include "simfixture.h"

#include "lcd/backpack.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

class tst_SimFaults : public SimBusTest
{
    Q_OBJECT

private slots:
    void transfersFailFromAGivenOne();
    void faultsSwitchedOnLater();
    void transfersFailBetweenTwo();
    void powerCycleResetsTheModule();
    void sdaHeldLowAcknowledgesEveryAddress();
};

void tst_SimFaults::transfersFailFromAGivenOne()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).failTransfers(1, EIO, 2));
    int fd = openAt(1, 0x27);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x01), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x02), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x03), -EIO);
    QCOMPARE(i2c_smbus_read_byte(fd), -EIO);
    bus->restoreTransfers(1);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x04), 0);
    bus->failTransfers(1, EREMOTEIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x05), -EREMOTEIO);
    close(fd);
    QCOMPARE(bus->sent(1, 0x27), (std::vector<uint8_t>{0x01, 0x02, 0x04}));
    QCOMPARE(bus->display(1, 0x27).receiveByte(), uint8_t(0x04));
}

void tst_SimFaults::faultsSwitchedOnLater()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    QVERIFY(fd >= 0);
    bus->refuseSelect(1, EINVAL);
    errno = 0;
    QCOMPARE(ioctl(fd, I2C_SLAVE_FORCE, 0x27), -1);
    QCOMPARE(errno, EINVAL);
    bus->refuseSelect(1, 0);
    QCOMPARE(ioctl(fd, I2C_SLAVE_FORCE, 0x27), 0);
    close(fd);

    QTRY_COMPARE(bus->opens(1), 1);
    bus->removeDeviceFile(1);
    errno = 0;
    QCOMPARE(open("/dev/i2c-1", O_RDWR), -1);
    QCOMPARE(errno, ENOENT);
    QVERIFY(access("/sys/class/i2c-dev/i2c-1/name", F_OK) == 0);
    // The failed open is no open of the line. Nor can one be counted later:
    // the node's socket and the line's files went with the node before
    // removeDeviceFile returned, so no connection reaches the line any more.
    QCOMPARE(bus->opens(1), 1);
}

// A contact lost for a stretch of transfers, counted from the call: the
// transfers before and after it go through.
void tst_SimFaults::transfersFailBetweenTwo()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    bus->failTransfersBetween(1, 1, 2, ENXIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x01), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x02), -ENXIO);
    QCOMPARE(i2c_smbus_read_byte(fd), -ENXIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x04), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x05), 0);
    bus->failTransfersBetween(1, 0, 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x06), -EIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x07), 0);
    close(fd);
    QCOMPARE(bus->sent(1, 0x27), (std::vector<uint8_t>{0x01, 0x04, 0x05, 0x07}));
}

// Power lost and back: the expander's pins high, the controller in 8-bit
// mode with the display off and its memory blank, as when it was built.
void tst_SimFaults::powerCycleResetsTheModule()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).device(1, 0x20, 0x5A));
    int fd = openAt(1, 0x27);
    // An 8-bit Function Set for 4-bit mode, then Display On and the
    // character 'A' (RS in bit 8), each as two nibbles latched on E's
    // falling edge.
    auto nibble = [fd](bool rs, int value) {
        using namespace commonpins;
        const uint8_t pins = uint8_t(value << DATA_SHIFT | BACKLIGHT | (rs ? RS : 0));
        i2c_smbus_write_byte(fd, uint8_t(pins | EN));
        i2c_smbus_write_byte(fd, pins);
    };
    nibble(false, 0x2);
    for (int byte : {0x0C, 0x141}) {
        const bool rs = byte >> 8;
        nibble(rs, (byte >> 4) & 0xF);
        nibble(rs, byte & 0xF);
    }
    QVERIFY(bus->display(1, 0x27).controller().displayOn());
    QCOMPARE(bus->display(1, 0x27).row(0).substr(0, 1), std::string("A"));

    bus->powerCycle(1, 0x27);
    bus->powerCycle(1, 0x20);
    const sim::Lcd1602Module module = bus->display(1, 0x27);
    QCOMPARE(module.pins(), uint8_t(0xFF));
    QVERIFY(module.controller().eightBit());
    QVERIFY(!module.controller().displayOn());
    QVERIFY(!module.controller().awaitingLowNibble());
    QCOMPARE(module.row(0), std::string(16, ' '));
    QVERIFY(module.controller().operations().empty());
    close(fd);
    fd = openAt(1, 0x20);
    QCOMPARE(i2c_smbus_read_byte(fd), 0x5A);
    close(fd);
}

// SDA shorted to ground: every address acknowledges, at one where nothing
// is as at the module's; every byte reads 0x00; no byte sent reaches the
// module, whose pins stay as they came up.
void tst_SimFaults::sdaHeldLowAcknowledgesEveryAddress()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).holdSdaLow(1));
    for (int address : {0x27, 0x20, 0x50}) {
        int fd = openAt(1, address);
        QCOMPARE(i2c_smbus_read_byte(fd), 0x00);
        QCOMPARE(i2c_smbus_write_byte(fd, 0x08), 0);
        QCOMPARE(i2c_smbus_read_byte(fd), 0x00);
        close(fd);
    }
    QCOMPARE(bus->display(1, 0x27).pins(), uint8_t(0xFF));
    QVERIFY(bus->unanswered(1).empty());
}

QTEST_GUILESS_MAIN(tst_SimFaults)
#include "tst_simfaults.moc"
