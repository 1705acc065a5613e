// SPDX-License-Identifier: MIT
// The simulator's journal of events in the order they came, with the
// sleeps of the code under test, and the messages that nothing answered,
// kept apart from it.
#include "simfixture.h"

#include <QtTest>

#include <cerrno>
#include <map>
#include <unistd.h>
#include <vector>

extern "C" {
#include <i2c/smbus.h>
}

class tst_SimJournal : public SimBusTest
{
    Q_OBJECT

private slots:
    void journalKeepsOrder();
    void unansweredMessagesAreKept();
};

void tst_SimJournal::journalKeepsOrder()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27));
    int fd = openAt(1, 0x27);
    i2c_smbus_write_byte(fd, 0x08);
    usleep(3);
    i2c_smbus_write_byte(fd, 0x0C);
    i2c_smbus_read_byte(fd);
    close(fd);
    QTRY_COMPARE(bus->opens(1), 1);
    QCOMPARE(bus->trace(1, 0x27), std::string("08 [3] 0C"));

    std::vector<sim::Event::Kind> kinds;
    sim::Nanos last = -1;
    for (const sim::Event &t : bus->journal()) {
        if (t.kind == sim::Event::Open)
            continue;       // reported by umockdev's worker as it accepts the descriptor
        kinds.push_back(t.kind);
        QVERIFY(t.time >= last);
        last = t.time;
    }
    using K = sim::Event;
    QCOMPARE(kinds, (std::vector<sim::Event::Kind>{K::Select, K::Send, K::Sleep, K::Send, K::Receive}));
    bus->clearJournal();
    QVERIFY(bus->journal().empty());
}

// Every message that no device acknowledged is kept apart from the
// journal, also when the journal keeps nothing: counted by address, and
// the latest in order for a reader that takes them as they come.
void tst_SimJournal::unansweredMessagesAreKept()
{
    auto bus = built(sim::BusBuilder().line(1).display(1, 0x27).journalLimit(0));
    int fd = openAt(1, 0x26);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), -ENXIO);
    QCOMPARE(i2c_smbus_read_byte(fd), -ENXIO);
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x3F), 0);
    QCOMPARE(i2c_smbus_write_quick(fd, 0), -ENXIO);
    QCOMPARE(ioctl(fd, I2C_SLAVE, 0x27), 0);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), 0);
    // A module that stops acknowledging, and one whose transfers fail otherwise.
    bus->failTransfers(1, ENXIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), -ENXIO);
    bus->failTransfers(1, EIO);
    QCOMPARE(i2c_smbus_write_byte(fd, 0x08), -EIO);
    close(fd);

    QCOMPARE(bus->unanswered(1), (std::map<int, std::uint64_t>{{0x26, 2}, {0x27, 1}, {0x3F, 1}}));
    QVERIFY(bus->unanswered(2).empty());
    std::vector<sim::Event> naks;
    QCOMPARE(bus->unansweredSince(1, 1, naks), std::uint64_t(0));
    QCOMPARE(naks.size(), std::size_t(3));
    QCOMPARE(naks[0].kind, sim::Event::Receive);
    QCOMPARE(naks[1].kind, sim::Event::Quick);
    QCOMPARE(naks[1].address, 0x3F);
    QCOMPARE(naks[2].address, 0x27);
    QVERIFY(naks[0].time <= naks[1].time && naks[1].time <= naks[2].time);
    QVERIFY(bus->journal().empty());
}

QTEST_GUILESS_MAIN(tst_SimJournal)
#include "tst_simjournal.moc"
