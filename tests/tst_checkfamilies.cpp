// SPDX-License-Identifier: MIT
// lcd1602-check's look at the module families beside the PCF8574
// backpack, on their modelled modules: each told from the others by reads
// alone, then what each shows and what the check can read back.
#include "modulefamily.h"

#include "sim/bus.h"

#include <QtTest>

#include <functional>
#include <memory>

using modulefamily::Found;

// QFETCH and addColumn carry these types in QVariant cells, which needs them known to the
// meta-type system. The macro specialises a template of Qt's, so both declarations stand at global
// scope, outside the namespace below, and before the first table that uses them.
Q_DECLARE_METATYPE(Found)
Q_DECLARE_METATYPE(std::function<std::unique_ptr<sim::Bus>()>)

namespace {

// Every bus here is built on this line and every modulefamily call names it. Those calls are given
// no bus object, only the line and an address, so the two numbers have to agree.
constexpr int LINE = 1;
using Build = std::function<std::unique_ptr<sim::Bus>()>;

std::unique_ptr<sim::Bus> pcf8574At(int address)
{
    return sim::BusBuilder().line(LINE).display(LINE, address).build();
}

}  // namespace

// Each test builds a bus of its own and holds it in a local until its last check, so no register
// or glass content passes from one test or row to the next. QtTest runs a slot once for each row
// of the slot with the same name and _data.
class tst_CheckFamilies : public QObject
{
    Q_OBJECT

private slots:
    void expanderToldByItsRegisters_data();
    void expanderToldByItsRegisters();
    void nativeControllerAcknowledgesWritesOnly();
    void eachFamilyShowsTheText_data();
    void eachFamilyShowsTheText();
    void recognisedAgainAfterBeingDriven();
};

// The column holds a function that builds the bus, not the bus: a unique_ptr can't be copied into
// a table cell, and buses built here would all exist at once on the same line.
void tst_CheckFamilies::expanderToldByItsRegisters_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<int>("address");
    QTest::addColumn<Found>("found");
    QTest::newRow("MCP23008 backpack") << Build([] { return sim::BusBuilder().line(LINE).mcp23008(LINE, 0x20).build(); })
                                       << 0x20 << Found::Mcp23008;
    QTest::newRow("MCP23017 plate") << Build([] { return sim::BusBuilder().line(LINE).mcp23017(LINE, 0x21).build(); })
                                    << 0x21 << Found::Mcp23017;
    // Its pins read alike however often they are read; nothing is written
    // to them.
    QTest::newRow("PCF8574 backpack") << Build([] { return pcf8574At(0x27); }) << 0x27 << Found::Nothing;
    // Something that answers is not enough to be taken for an expander: this device acknowledges
    // at 0x22 and gives 0x5A.
    QTest::newRow("a device reading one byte")
        << Build([] { return sim::BusBuilder().line(LINE).device(LINE, 0x22, 0x5A).build(); }) << 0x22
        << Found::Nothing;
    QTest::newRow("nothing there") << Build([] { return sim::BusBuilder().line(LINE).build(); }) << 0x20
                                   << Found::Nothing;
}

void tst_CheckFamilies::expanderToldByItsRegisters()
{
    QFETCH(Build, build);
    QFETCH(int, address);
    QFETCH(Found, found);
    std::unique_ptr<sim::Bus> bus = build();
    QCOMPARE(modulefamily::recogniseExpander(LINE, address), found);
    // Checked on every row, found or not: a byte written to a chip not yet known could switch its
    // outputs.
    QVERIFY(bus->sent(LINE, address).empty());
}

void tst_CheckFamilies::nativeControllerAcknowledgesWritesOnly()
{
    auto bus = sim::BusBuilder()
                   .line(LINE)
                   .native(LINE, 0x3E, sim::NativeController::Aip31068)
                   .display(LINE, 0x27)
                   .build();
    QVERIFY(modulefamily::acknowledgesWrite(LINE, 0x3E));
    // Nothing was put at 0x3C, so this shows that the acknowledgement at 0x3E comes from the
    // controller and is not given for any address.
    QVERIFY(!modulefamily::acknowledgesWrite(LINE, 0x3C));
    // A write-only controller has no registers to read.
    QCOMPARE(modulefamily::recogniseExpander(LINE, 0x3E), Found::Nothing);
}

void tst_CheckFamilies::eachFamilyShowsTheText_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<Found>("found");
    QTest::addColumn<int>("address");
    // In these rows works and writeOnly are opposites: works is claimed only where the text can be
    // read back, and elsewhere the verdict leaves the judgement to the eye, with error still 0.
    QTest::addColumn<bool>("works");
    QTest::addColumn<bool>("writeOnly");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("MCP23008: R/W tied to ground")
        << Build([] { return sim::BusBuilder().line(LINE).mcp23008(LINE, 0x20).build(); }) << Found::Mcp23008 << 0x20
        << false << true << "text written, look at the glass";
    QTest::newRow("MCP23017 plate: read back")
        << Build([] { return sim::BusBuilder().line(LINE).mcp23017(LINE, 0x20).build(); }) << Found::Mcp23017 << 0x20
        << true << false << "works: the text written reads back";
    QTest::newRow("AiP31068: write-only")
        << Build([] { return sim::BusBuilder().line(LINE).native(LINE, 0x3E, sim::NativeController::Aip31068).build(); })
        << Found::Native << 0x3E << false << true << "text written, look at the glass";
    QTest::newRow("ST7032: write-only")
        << Build([] { return sim::BusBuilder().line(LINE).native(LINE, 0x3E, sim::NativeController::St7032).build(); })
        << Found::Native << 0x3E << false << true << "text written, look at the glass";
}

// The glass shows the text with the backlight on, the controller's timing
// kept and no data line fought over in the reads.
void tst_CheckFamilies::eachFamilyShowsTheText()
{
    QFETCH(Build, build);
    QFETCH(Found, found);
    QFETCH(int, address);
    QFETCH(bool, works);
    QFETCH(bool, writeOnly);
    QFETCH(QString, verdict);
    std::unique_ptr<sim::Bus> bus = build();
    // The newline parts the two rows. "0x20 OK" has 7 characters and is expected with 9 blanks
    // after it, "lcd1602-check" has 13 and 3 blanks, 16 each. The text stays the same for the
    // modules at 0x3E.
    const modulefamily::Result r = modulefamily::test(found, LINE, address, "0x20 OK\nlcd1602-check");
    QCOMPARE(QString::fromStdString(r.verdict), verdict);
    QCOMPARE(r.works, works);
    QCOMPARE(r.writeOnly, writeOnly);
    QCOMPARE(r.error, 0);
    // A QCOMPARE that fails in the lambda leaves the lambda only, though QtTest still records the
    // failure. The outer QVERIFY checks what inspectModule itself returns.
    QVERIFY(bus->inspectModule(LINE, address, [](const sim::DisplayModule &m) {
        QCOMPARE(QString::fromStdString(m.row(0)), QString("0x20 OK         "));
        QCOMPARE(QString::fromStdString(m.row(1)), QString("lcd1602-check   "));
        QVERIFY(m.controller().displayOn());
        QVERIFY(m.backlight());
        QCOMPARE(m.controller().busyViolations(), 0);
        QCOMPARE(m.controller().strobeViolations(), 0);
        QCOMPARE(m.pinConflicts(), 0);
    }));
}

// After a program has driven the expander, its registers hold other
// values and the pointer stands elsewhere: still told apart.
void tst_CheckFamilies::recognisedAgainAfterBeingDriven()
{
    // Both expanders share the bus and both are driven before either is looked at again, so each
    // is recognised with the other's traffic behind it as well.
    auto bus = sim::BusBuilder().line(LINE).mcp23008(LINE, 0x20).mcp23017(LINE, 0x21).build();
    modulefamily::test(Found::Mcp23008, LINE, 0x20, "A");
    modulefamily::test(Found::Mcp23017, LINE, 0x21, "B");
    QCOMPARE(modulefamily::recogniseExpander(LINE, 0x20), Found::Mcp23008);
    QCOMPARE(modulefamily::recogniseExpander(LINE, 0x21), Found::Mcp23017);
}

QTEST_GUILESS_MAIN(tst_CheckFamilies)
#include "tst_checkfamilies.moc"
