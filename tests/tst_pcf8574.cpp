// SPDX-License-Identifier: MIT
// The port expander handle on the simulated bus: device path, address
// selection, messages and transfer results.
#include "buslog.h"
#include "i2c/pcf8574.h"
#include "stdoutcapture.h"

#include <QtTest>

#include <cerrno>

// Checks the handle from two sides: what it returns and prints, and what the simulated bus
// recorded. Each test builds its bus before the handle, because construction already opens the
// device file and selects the address. The capture starts before construction too, wherever
// printed messages matter. Functions ending in _data supply rows, and the test of the same name
// runs once per row.
class tst_Pcf8574 : public QObject
{
    Q_OBJECT

private slots:
    void opensTheLinesDeviceFile_data();
    void opensTheLinesDeviceFile();
    void missingDeviceFile_data();
    void missingDeviceFile();
    void refusedSelectionIsNotConnected();
    void forcesAnAddressAKernelDriverHolds();
    void writeReportsTheTransfer_data();
    void writeReportsTheTransfer();
    void readGivesPinsOrError();
};

void tst_Pcf8574::opensTheLinesDeviceFile_data()
{
    QTest::addColumn<int>("line");
    QTest::newRow("line 0 is /dev/i2c-0") << 0;
    QTest::newRow("line 12 is /dev/i2c-12") << 12;
}

void tst_Pcf8574::opensTheLinesDeviceFile()
{
    QFETCH(int, line);
    // A second line with a device at the same address catches a wrong path.
    auto bus = sim::BusBuilder().line(line).display(line, 0x27).line(1).display(1, 0x27).build();
    StdoutCapture out;
    {
        // The inner block destroys the handle before the captured text is compared, so output from
        // its destructor would fail the test as well.
        pcf8574 wire(line, 0x27);
        QVERIFY(wire.get_isconnected());
        QCOMPARE(wire.get_i2c_line(), line);
        QCOMPARE(wire.get_i2c_address(), 0x27);
        QCOMPARE(wire.write(0x08), 0);
    }
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(bus->sent(line, 0x27), std::vector<uint8_t>{0x08});
    QVERIFY(bus->sent(1, 0x27).empty() || line == 1);
    QCOMPARE(bus->display(line, 0x27).receiveByte(), uint8_t(0x08));
}

void tst_Pcf8574::missingDeviceFile_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("listed line without device file") << 4 << QByteArray("Couldn't open /dev/i2c-4.\n");
    QTest::newRow("no such line") << 9 << QByteArray("Couldn't open /dev/i2c-9.\n");
}

void tst_Pcf8574::missingDeviceFile()
{
    QFETCH(int, line);
    QFETCH(QByteArray, message);
    auto bus = sim::BusBuilder().line(4).noDeviceFile(4).display(4, 0x27).line(1).display(1, 0x27).build();
    StdoutCapture out;
    // Allocated with new so that the test picks the moment of destruction and can capture its
    // output apart from the constructor's.
    auto *wire = new pcf8574(line, 0x27);
    QCOMPARE(out.text(), message);
    QVERIFY(!wire->get_isconnected());
    QCOMPARE(wire->get_i2c_line(), line);
    QCOMPARE(wire->get_i2c_address(), 0x27);

    StdoutCapture atDelete;
    delete wire;
    QCOMPARE(atDelete.text(), QByteArray());
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Select), 0);
}

void tst_Pcf8574::refusedSelectionIsNotConnected()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).refuseSelect(1, EINVAL).build();
    StdoutCapture out;
    pcf8574 wire(1, 0x27);
    QCOMPARE(out.text(), QByteArray("Invalid argument\n"));
    QVERIFY(!wire.get_isconnected());
    // Nothing may go out on a descriptor without a selected address.
    QCOMPARE(wire.write(0x08), -EBADF);
    QCOMPARE(wire.read(), -EBADF);
    QCOMPARE(countTransfers(bus->journal(), sim::Event::Send), 0);
}

void tst_Pcf8574::forcesAnAddressAKernelDriverHolds()
{
    // With a kernel driver on the address, plain I2C_SLAVE fails with EBUSY; only I2C_SLAVE_FORCE
    // gets through.
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).kernelDriver(1, 0x27).build();
    StdoutCapture out;
    pcf8574 wire(1, 0x27);
    QVERIFY(wire.get_isconnected());
    QCOMPARE(wire.write(0x08), 0);
    QCOMPARE(out.text(), QByteArray());
}

void tst_Pcf8574::writeReportsTheTransfer_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("result");
    QTest::newRow("module answers") << 0x27 << 0 << 0;
    // Selecting an address sends nothing on the bus, so an absent device shows up only at the
    // first transfer. That is why the handle counts as connected in every row.
    QTest::newRow("nothing at the address") << 0x26 << 0 << -ENXIO;
    QTest::newRow("bus failing") << 0x27 << EIO << -EIO;
}

void tst_Pcf8574::writeReportsTheTransfer()
{
    QFETCH(int, address);
    QFETCH(int, failure);
    QFETCH(int, result);
    sim::BusBuilder builder;
    builder.line(1).display(1, 0x27);
    if (failure)
        builder.failTransfers(1, failure);
    auto bus = builder.build();
    StdoutCapture out;
    pcf8574 wire(1, address);
    QVERIFY(wire.get_isconnected());
    QCOMPARE(wire.write(0x5A), result);
    QCOMPARE(out.text(), QByteArray());
}

void tst_Pcf8574::readGivesPinsOrError()
{
    auto bus = sim::BusBuilder().line(1).display(1, 0x27).device(1, 0x20, 0x00).build();
    pcf8574 module(1, 0x27);
    QCOMPARE(module.read(), 0xFF);          // pins after power-on
    module.write(0x08);
    QCOMPARE(module.read(), 0x08);
    pcf8574 quiet(1, 0x20);
    // Zero is a valid pin state, not a failure: pins read as 0 to 255 and errors are negative.
    QCOMPARE(quiet.read(), 0x00);           // a device whose pins are all low
    pcf8574 absent(1, 0x21);
    QCOMPARE(absent.read(), -ENXIO);
}

QTEST_GUILESS_MAIN(tst_Pcf8574)
#include "tst_pcf8574.moc"
