// SPDX-License-Identifier: MIT
// What a viewer of the display module sees of its glass: the states it
// settles into as the module is driven pin by pin.
#include "commonpins.h"
#include "glassstates.h"
#include "pindriven.h"

#include <QtTest>

using commonpins::BL;

namespace {

// What the glass shows, as "AB _2 <dark>": row 0 without its trailing
// blanks, the cursor's column, the backlight off; "<off>" for the display.
QString shown(const GlassStates::Shown &s)
{
    QStringList parts{s.displayOn ? QString::fromStdString(s.rows[0]).trimmed() : QString("<off>")};
    if (s.cursorOn)
        parts << QString("_%1").arg(s.cursorColumn);
    if (!s.backlight)
        parts << "<dark>";
    parts.removeAll(QString());
    return parts.join(' ');
}

}  // namespace

class tst_GlassStates : public QObject
{
    Q_OBJECT

private slots:
    void glassSettlesIntoStates_data();
    void glassSettlesIntoStates();
};

void tst_GlassStates::glassSettlesIntoStates_data()
{
    // After the initialisation, which leaves the display off: instructions
    // and characters as in the scripts above, "BL0" and "BL1" the backlight
    // off and on, a number the milliseconds that pass.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("settled");
    QTest::addColumn<QString>("now");
    QTest::newRow("each state that stood 20 ms, in order")
        << "30 I0C 30 'A' 30 'B' 30" << QStringList{"<off>", "", "A"} << "AB";
    QTest::newRow("a state that gave way sooner is none")
        << "30 I0C 30 'A' 5 'B' 30 'C'" << QStringList{"<off>", "", "AB"} << "ABC";
    QTest::newRow("a flicker back to the state before is no new one")
        << "30 I0C 30 'A' 30 I08 2 I0C 30 'B'" << QStringList{"<off>", "", "A"} << "AB";
    QTest::newRow("an instruction that changes nothing shown")
        << "30 I0C 30 'A' 30 I06 30 'B'" << QStringList{"<off>", "", "A"} << "AB";
    QTest::newRow("the backlight alone") << "30 I0C 30 'A' 30 BL0 30 BL1 30" << QStringList{"<off>", "", "A", "A <dark>"}
                                         << "A";
    QTest::newRow("the cursor's moves") << "30 I0E 30 I14 30 I14" << QStringList{"<off>", "_0", "_1"} << "_2";
    QTest::newRow("text written while the display is off")
        << "30 'HIDDEN' 30 I0C" << QStringList{"<off>"} << "HIDDEN";
}

// The states that the glass held for 20 ms or more, each from the moment
// it began to show it: what a viewer, or a test of a counter, could see.
void tst_GlassStates::glassSettlesIntoStates()
{
    QFETCH(QString, script);
    QFETCH(QStringList, settled);
    QFETCH(QString, now);
    PinDrivenModule driven;
    GlassStates glass;
    driven.module.setWatcher(&glass);
    driven.init();
    for (const QString &token : script.split(' ')) {
        bool number = false;
        const int ms = token.toInt(&number);
        if (number)
            driven.t += ms * sim::Nanos(1000000);
        else if (token.startsWith("BL"))
            driven.pins(token == "BL1" ? BL : 0x00);
        else
            driven.run(token);
    }
    std::vector<GlassStates::Shown> states;
    QCOMPARE(glass.settledSince(0, states), std::uint64_t(0));
    QStringList seen;
    for (std::size_t i = 0; i < states.size(); ++i) {
        seen << shown(states[i]);
        if (i > 0)
            QVERIFY(states[i].since - states[i - 1].since >= GlassStates::SETTLE_TIME);
    }
    QCOMPARE(seen, settled);
    QCOMPARE(shown(glass.shownNow()), now);
}

QTEST_GUILESS_MAIN(tst_GlassStates)
#include "tst_glassstates.moc"
