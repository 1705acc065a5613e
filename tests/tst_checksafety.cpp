// SPDX-License-Identifier: MIT
// lcd1602-check where it must stay safe and right: on boards wired in any
// way the virtual display's notation can express, it never drives a read
// cycle against the expander and never names a fault on a sound module;
// a single transfer that fails anywhere in its run never gives "works" or
// a fault of the module; and a soak on a working module counts no error.
#include "checkrun.h"
#include "emulation.h"
#include "sim/bus.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const char *const LINES[] = {"rs", "rw", "en", "bl", "d4", "d5", "d6", "d7"};

// A wiring drawn from `random`: every line on a pin of its own.
QString randomWiring(QRandomGenerator &random)
{
    int pins[] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 7; i > 0; --i)
        std::swap(pins[i], pins[random.bounded(i + 1)]);
    QStringList items;
    for (int line = 0; line < 8; ++line)
        items << QString("%1=%2").arg(LINES[line]).arg(pins[line]);
    return items.join(',');
}

// The words of a verdict that blame the module or its backpack.
bool blamesModule(const QString &text)
{
    for (const char *words : {"stuck", "does not hold", "does not step", "read back wrong", "answers but",
                              "works in", "no controller answered", "another chip"})
        if (text.contains(words))
            return true;
    return false;
}

// The check run once as a child on a bus with a working module at 0x27,
// `count` transfers from the one at `failAt` (counted from the check's
// first) failing with `error`; -1 fails none. *transfers gives how many
// the check made, *probed how many of them came before the last to
// another address, and *failed how many failed (other than for want of
// an acknowledge where nothing is).
CheckRun checkWithFailures(long failAt, int count, int error, long *transfers, long *probed, long *failed = nullptr)
{
    sim::BusBuilder builder;
    builder.forChildProcesses().line(1).display(1, 0x27);
    std::unique_ptr<sim::Bus> bus = builder.build();
    if (failAt >= 0)
        bus->failTransfersBetween(1, failAt, failAt + count - 1, error);
    const CheckRun r = checkRun(run(CHECK_PROGRAM, {},
                                    onTestbed(QString::fromStdString(bus->rootDir()), PRELOAD_LIBRARY)));
    *transfers = *probed = 0;
    if (failed)
        *failed = 0;
    for (const sim::Event &e : bus->journal()) {
        if (e.kind != sim::Event::Send && e.kind != sim::Event::Receive && e.kind != sim::Event::Quick)
            continue;
        // Where nothing is, the probe's messages are not acknowledged:
        // those are no failures.
        if (failed && e.error && !(e.error == ENXIO && e.address != 0x27))
            ++*failed;
        if (e.address != 0x27)
            *probed = *transfers + 1;
        ++*transfers;
    }
    return r;
}

}  // namespace

class tst_CheckSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomWirings();
    void oneFailedTransfer_data();
    void oneFailedTransfer();
    void soak();
};

void tst_CheckSafety::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

// 256 wirings drawn from a fixed seed (printed, so that a failing one can
// be drawn again): in the default mode, no pin conflict, no stuck line on
// these sound modules, and where a sold wiring is found it works.
void tst_CheckSafety::randomWirings()
{
    const quint32 seed = 20270104;
    qInfo("wirings drawn with seed %u", seed);
    QRandomGenerator random(seed);
    for (int i = 0; i < 256; ++i) {
        const QString wiring = randomWiring(random);
        const CheckRun r = checkOnVirtualDisplay({"--wiring", wiring}, {});
        const QString said = QString("wiring %1 (draw %2): %3").arg(wiring).arg(i).arg(r.out.value(0));
        QVERIFY2(r.report.value("pin-conflicts") == "0", qPrintable(said));
        QVERIFY2(r.out.filter("stuck").isEmpty(), qPrintable(said));
        QVERIFY2(r.status == 0 || r.status == 1, qPrintable(said));
        QVERIFY2(r.out.value(0).contains("works in") == (r.status == 0), qPrintable(said));
    }
}

void tst_CheckSafety::oneFailedTransfer_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("fromProbe");    // from the check's first transfer on, or only after the probe
    QTest::addColumn<int>("count");         // transfers failing in a row: once, or also when tried again
    QTest::addColumn<int>("status");
    // No acknowledge where nothing is there is what the probe expects:
    // ENXIO is put on the module's own transfers, after the probe of the
    // other addresses.
    QTest::newRow("EIO once") << EIO << true << 1 << 1;
    QTest::newRow("ENXIO once") << ENXIO << false << 1 << 1;
    QTest::newRow("EREMOTEIO once") << EREMOTEIO << false << 1 << 1;
    QTest::newRow("EIO, and again when tried again") << EIO << true << 2 << 3;
    QTest::newRow("ENXIO, and again when tried again") << ENXIO << false << 2 << 3;
}

// A transfer failing, at positions spread over the whole run: the verdict
// names the failed transfer, never a working module or a fault of the
// module; once, a fault was found (1); also when tried again, the bus
// could not be used (3).
void tst_CheckSafety::oneFailedTransfer()
{
    QFETCH(int, error);
    QFETCH(bool, fromProbe);
    QFETCH(int, count);
    QFETCH(int, status);
    long transfers = 0, probed = 0;
    const CheckRun clean = checkWithFailures(-1, 0, 0, &transfers, &probed);
    QCOMPARE(clean.status, 0);
    QVERIFY(transfers > 1000);
    // The busy flag is read as often as the controller takes on the
    // program's clock: a run may end before a position near the clean
    // run's end. Such a run failed nothing and is not judged; nearly all
    // positions must be reached.
    const long first = fromProbe ? 0 : probed, last = transfers - 1;
    const int positions = 16;
    int reached = 0;
    for (int i = 0; i < positions; ++i) {
        const long at = first + (last - first) * i / (positions - 1);
        long made = 0, probes = 0, failed = 0;
        const CheckRun r = checkWithFailures(at, count, error, &made, &probes, &failed);
        if (!failed)
            continue;
        ++reached;
        const QString said = QString("transfer %1 of %2: %3").arg(at).arg(transfers).arg(r.out.mid(0, 3).join(" | "));
        QVERIFY2(r.status == status, qPrintable(said));
        QVERIFY2(r.out.value(0).contains(" fail"), qPrintable(said));
        QVERIFY2(!blamesModule(r.out.value(0)), qPrintable(said));
    }
    QVERIFY2(reached >= positions - 2, qPrintable(QString("%1 of %2 positions reached").arg(reached).arg(positions)));
}

// Two seconds of rewriting the glass and reading it back on a working
// module: rounds made, none with an error; the glass still shows its address.
void tst_CheckSafety::soak()
{
    const CheckRun r = checkOnVirtualDisplay({}, {"--soak", "2"});
    QCOMPARE(r.status, 0);
    static const QRegularExpression soaked("^  soak: ([1-9]\\d*) rounds of writing and reading back in 2 s, 0 with "
                                           "errors$");
    QVERIFY2(!r.out.filter(soaked).isEmpty(), qPrintable(r.out.join('\n')));
    QCOMPARE(r.report.value("row0"), QString("0x27 OK").leftJustified(16));
    QCOMPARE(r.report.value("pin-conflicts"), QString("0"));
    QCOMPARE(r.report.value("busy-violations"), QString("0"));
}

QTEST_GUILESS_MAIN(tst_CheckSafety)
#include "tst_checksafety.moc"
