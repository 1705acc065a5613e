// SPDX-License-Identifier: MIT
// The simulated wire's timing: each byte reaching its device when it
// would on a bus of that speed, and a driver that relies on the wire's
// time alone judged by it.
#include "commonpins.h"
#include "simfixture.h"

#include "lcd/backpack.h"
#include "lcd/hd44780.h"

#include <QtTest>

#include <chrono>
#include <unistd.h>
#include <vector>

extern "C" {
#include <i2c/smbus.h>
}

namespace {

// Drives the display module with whole I2C messages and no waits of its
// own between instructions: each nibble is three expander bytes (data,
// data with E high, data with E low), and the time that the bytes take on
// the wire is all the time the controller gets.
struct WireDriver {
    int fd;
    std::vector<uint8_t> message;

    // The upper four bits of `value` on D4 to D7.
    void nibble(uint8_t value, bool rs = false)
    {
        using namespace commonpins;
        const uint8_t pins = uint8_t((value >> 4 << DATA_SHIFT & DATA_MASK) | BACKLIGHT | (rs ? RS : 0));
        message.insert(message.end(), {pins, uint8_t(pins | EN), pins});
    }
    void byte(uint8_t value, bool rs = false)
    {
        nibble(value, rs);
        nibble(uint8_t(value << 4), rs);
    }
    void send()
    {
        QCOMPARE(write(fd, message.data(), message.size()), ssize_t(message.size()));
        message.clear();
    }
    // Initialisation, display on, clear, then the text in one message.
    void hello(const char *text)
    {
        using namespace hd44780;
        const uint8_t eightBit = FUNCTION_SET | DATA_8BIT;
        nibble(eightBit), send(), usleep(4100);
        nibble(eightBit), send(), usleep(100);
        nibble(eightBit), nibble(FUNCTION_SET), send();
        byte(FUNCTION_SET | TWO_LINES), byte(DISPLAY_CTRL | DISPLAY_ON), byte(CLEAR_DISPLAY), send();
        usleep(1520);
        byte(ENTRY_MODE | ENTRY_INC);
        for (const char *c = text; *c; ++c)
            byte(uint8_t(*c), true);
        send();
    }
};

}  // namespace

class tst_SimWire : public SimBusTest
{
    Q_OBJECT

private slots:
    void wireTimingSpacesTheBytes_data();
    void wireTimingSpacesTheBytes();
    void wireReliantDriverJudgedByBusSpeed_data();
    void wireReliantDriverJudgedByBusSpeed();
};

void tst_SimWire::wireTimingSpacesTheBytes_data()
{
    QTest::addColumn<long>("speed");
    QTest::newRow("100 kHz") << 100000L;
    QTest::newRow("400 kHz") << 400000L;
    QTest::newRow("1 MHz") << 1000000L;
}

// Each byte reaches the device at its acknowledge: START and address first
// (10 bit times), then 9 bit times per byte; the request returns no sooner
// than the STOP.
void tst_SimWire::wireTimingSpacesTheBytes()
{
    QFETCH(long, speed);
    const sim::Nanos bit = 1000000000 / speed;
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).wireTiming(speed));
    int fd = openAt(1, 0x27);
    std::vector<uint8_t> bytes(100, 0x08);
    const auto start = std::chrono::steady_clock::now();
    QCOMPARE(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    QVERIFY(i2c_smbus_write_byte(fd, 0x08) == 0);
    close(fd);
    QVERIFY2(took.count() >= (1 + 9 + 9 * 100 + 1) * bit, qPrintable(QString::number(took.count())));

    std::vector<sim::Nanos> times;
    for (const sim::Event &t : bus->journal())
        if (t.kind == sim::Event::Send)
            times.push_back(t.time);
    QCOMPARE(times.size(), size_t(101));
    for (size_t i = 1; i < 100; ++i)
        QCOMPARE(times[i] - times[i - 1], 9 * bit);
    // The Send Byte after it: the STOP, then START, address and data: 20 bit times at the least.
    QVERIFY(times[100] - times[99] >= (1 + 1 + 9 + 9) * bit);
}

void tst_SimWire::wireReliantDriverJudgedByBusSpeed_data()
{
    QTest::addColumn<long>("speed");
    QTest::addColumn<bool>("tooFast");
    QTest::newRow("100 kHz: 270 us from one latch to the next") << 100000L << false;
    QTest::newRow("400 kHz: 67.5 us between a character and the next") << 400000L << false;
    QTest::newRow("1 MHz: 27 us, less than the 37 us a character takes") << 1000000L << true;
}

// A driver that leaves the controller no time but that of the bytes on the
// wire is right at 100 kHz and too fast for the controller at 1 MHz; the
// display shows the text either way, the violations tell.
void tst_SimWire::wireReliantDriverJudgedByBusSpeed()
{
    QFETCH(long, speed);
    QFETCH(bool, tooFast);
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).wireTiming(speed));
    WireDriver driver{openAt(1, 0x27), {}};
    driver.hello("HELLO");
    close(driver.fd);
    const sim::Lcd1602Module module = bus->display(1, 0x27);
    QCOMPARE(module.row(0), std::string("HELLO           "));
    // Too early at 1 MHz, within its messages: the 4-bit switch, Display
    // Control and Clear, and the five characters.
    QCOMPARE(module.controller().busyViolations(), tooFast ? 8 : 0);
    QCOMPARE(module.controller().strobeViolations(), 0);
}

QTEST_GUILESS_MAIN(tst_SimWire)
#include "tst_simwire.moc"
