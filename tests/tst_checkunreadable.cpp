// SPDX-License-Identifier: MIT
// lcd1602-check where its reads cannot tell: a module whose R/W is tied to
// ground drives no line, so only the glass can show its wiring (the proof
// text in the board's wiring, seen in the frames the glass held); modules
// whose pins were left low read 0x00 as a bus with SDA held low does, and
// are told apart by an address no device may have; and several bus lines,
// each in --json.
#include "checkrun.h"
#include "emulation.h"
#include "sim/bus.h"

#include <QtTest>

#include <memory>

namespace {


// The glass's states, one JSON object a line, as --frames writes them.
QList<QJsonObject> framesIn(const QString &path)
{
    QList<QJsonObject> frames;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                frames << QJsonDocument::fromJson(line).object();
    return frames;
}

// The rows of a frame, joined by " / ", trailing blanks left out.
QString rowsOf(const QJsonObject &frame)
{
    QStringList rows;
    for (const QJsonValue &row : frame.value("rows").toArray()) {
        QString text = row.toString();
        while (text.endsWith(' '))
            text.chop(1);
        rows << text;
    }
    return rows.join(" / ");
}

}  // namespace

class tst_CheckUnreadable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rwGroundedProofOnTheGlass_data();
    void rwGroundedProofOnTheGlass();
    void modulesLeftLowAreNoSdaFault();
    void jsonListsEveryLine();
};

void tst_CheckUnreadable::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_CheckUnreadable::rwGroundedProofOnTheGlass_data()
{
    QTest::addColumn<QString>("board");         // the virtual display's --wiring
    QTest::addColumn<QStringList>("arguments");  // the check's
    QTest::addColumn<QString>("proof");         // the rows held lit, or empty where no text may show
    QTest::addColumn<QString>("next");          // the beginning of the verdict's next step

    const QString showed = "Next: the wiring whose text showed on the glass, each held a moment (the data-low wiring "
                           "with E on P6, the data-low wiring with E on P4, then the common wiring), is the board's";
    QTest::newRow("common board, --all-wirings")
        << COMMON_WIRING << QStringList{"--all-wirings"} << "lcd1602-check / common wiring" << showed;
    QTest::newRow("data-low board with E on P4, --all-wirings")
        << DATA_LOW_WIRING << QStringList{"--all-wirings"} << "lcd1602-check / data-low, E P4" << showed;
    QTest::newRow("data-low board with E on P6, --all-wirings")
        << DATA_LOW_E6_WIRING << QStringList{"--all-wirings"} << "lcd1602-check / data-low, E P6" << showed;
    QTest::newRow("data-low board with E on P4, its wiring given")
        << DATA_LOW_WIRING << QStringList{"--wiring", DATA_LOW_WIRING} << "lcd1602-check / data-low, E P4"
        << "Next: if the glass shows \"lcd1602-check\" over \"data-low, E P4\" now, writes reach the module in the "
           "data-low wiring with E on P4 and its R/W is tied to ground";
    // Without a wiring asked, none is driven: the read cycles, taken as
    // writes, leave full blocks, and no text.
    QTest::newRow("data-low board with E on P4, no wiring asked")
        << DATA_LOW_WIRING << QStringList() << QString()
        << "Next: if the glass shows full blocks now, the module took the check's read cycles as writes";
    QTest::newRow("common board, no wiring asked")
        << COMMON_WIRING << QStringList() << QString()
        << "Next: if the glass shows full blocks now, the module took the check's read cycles as writes";
}

// A module whose R/W is tied to ground answers no read in any wiring: the
// verdict says so, and where a wiring is written, the proof text in the
// board's own wiring is what the glass holds, lit, for a while; where none
// is, no text ever shows. No read cycle fights the expander, and the run
// with --json gives the same status.
void tst_CheckUnreadable::rwGroundedProofOnTheGlass()
{
    QFETCH(QString, board);
    QFETCH(QStringList, arguments);
    QFETCH(QString, proof);
    QFETCH(QString, next);

    QTemporaryDir dir;
    const QString frames = dir.filePath("frames");
    const CheckRun r = checkOnVirtualDisplay({"--rw-grounded", "--wiring", board, "--frames", frames}, arguments);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out.value(0), QString("Verdict: the device at 0x27 on /dev/i2c-1: %1.").arg(NO_READS));
    QVERIFY2(!r.out.filter(QRegularExpression("^" + QRegularExpression::escape(next))).isEmpty(),
             qPrintable(r.out.join('\n')));
    QCOMPARE(r.status, 1);
    QCOMPARE(r.report.value("pin-conflicts"), QString("0"));

    bool shown = false, anyText = false;
    for (const QJsonObject &frame : framesIn(frames)) {
        const QString rows = rowsOf(frame);
        anyText = anyText || rows.contains("lcd1602");
        shown = shown || (rows == proof && frame.value("backlight").toBool() && frame.value("display").toBool());
    }
    if (proof.isEmpty()) {
        QVERIFY(!anyText);
        QCOMPARE(r.report.value("row0"), QString(16, QChar(0x2588)));
    } else {
        QVERIFY2(shown, qPrintable(proof + " never held on the glass"));
    }

    const CheckRun j = checkOnVirtualDisplay({"--rw-grounded", "--wiring", board}, arguments + QStringList{"--json"});
    const QJsonObject object = jsonOf(j);
    QCOMPARE(object.value("status").toInt(-1), j.status);
    QCOMPARE(j.status, 1);
    const QJsonObject device = CheckRun::device(object, "0x27");
    QCOMPARE(device.value("faults").toArray().first().toString(), QString("no controller answers reads"));
    QCOMPARE(device.value("wiring").toString(), arguments.contains("--wiring") ? QString(DATA_LOW_WIRING) : QString("unknown"));
    QCOMPARE(j.report.value("pin-conflicts"), QString("0"));
}

// Two modules whose pins a program left low each read 0x00 at the probe,
// as every address does on a bus with SDA held low: the reserved address
// 0x7F is not acknowledged, so both are checked, and both work.
void tst_CheckUnreadable::modulesLeftLowAreNoSdaFault()
{
    const CheckRun r = onVirtualDisplay(
        {"--module", "pcf8574@0x26", "--module", "pcf8574@0x27"},
        {"sh", "-c", "i2cset -y 1 0x26 0x00 && i2cset -y 1 0x27 0x00 && exec \"$0\" --addresses 0x26-0x27",
         CHECK_PROGRAM});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.contains("  every address probed reads 0x00, and the reserved address 0x7F is not acknowledged, "
                            "as no device may have it: SDA is not held low"),
             qPrintable(r.out.join('\n')));
    QVERIFY2(r.out.filter(QRegularExpression("^  0x2[67] on /dev/i2c-1: works in the common wiring")).size() == 2,
             qPrintable(r.out.join('\n')));
    QCOMPARE(r.report.value("0x26/row0"), QString("0x26 OK").leftJustified(16));
    QCOMPARE(r.report.value("0x27/row0"), QString("0x27 OK").leftJustified(16));
    QCOMPARE(r.report.value("0x26/pin-conflicts"), QString("0"));
    QCOMPARE(r.report.value("0x27/pin-conflicts"), QString("0"));
}

// Two bus lines, SDA held low on the first and a working module on the
// second: the verdict is the module's, the first line's fault is said, and
// --json's "bus" names the line with the fault while "lines" lists both.
void tst_CheckUnreadable::jsonListsEveryLine()
{
    sim::BusBuilder builder;
    builder.forChildProcesses().line(1).holdSdaLow(1).line(2).display(2, 0x27);
    std::unique_ptr<sim::Bus> bus = builder.build();
    const QProcessEnvironment env = onTestbed(QString::fromStdString(bus->rootDir()), PRELOAD_LIBRARY);

    const CheckRun r = checkRun(run(CHECK_PROGRAM, {}, env));
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.value(0).startsWith("Verdict: the LCD1602 at 0x27 on /dev/i2c-2: works"), qPrintable(r.out.join('\n')));
    QVERIFY2(r.out.contains("  /dev/i2c-1: every address on /dev/i2c-1 acknowledges and reads 0x00: the SDA line is "
                            "held low or shorted to ground"),
             qPrintable(r.out.join('\n')));

    const CheckRun j = checkRun(run(CHECK_PROGRAM, {"--json"}, env));
    const QJsonObject object = jsonOf(j);
    QCOMPARE(object.value("status").toInt(-1), 0);
    QCOMPARE(j.status, 0);
    const QJsonObject busObject = object.value("bus").toObject();
    QCOMPARE(busObject.value("line").toInt(), 1);
    QCOMPARE(busObject.value("fault").toString(), QString("sda-low"));
    const QJsonArray lines = object.value("lines").toArray();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).toObject().value("fault").toString(), QString("sda-low"));
    QCOMPARE(lines.at(0).toObject().value("devices").toInt(-1), 0);
    QCOMPARE(lines.at(1).toObject().value("path").toString(), QString("/dev/i2c-2"));
    QVERIFY(lines.at(1).toObject().value("fault").isNull());
    QVERIFY(lines.at(1).toObject().value("error").isNull());
    QCOMPARE(lines.at(1).toObject().value("devices").toInt(-1), 1);
    QCOMPARE(CheckRun::device(object, "0x27").value("line").toInt(), 2);
    QCOMPARE(bus->display(2, 0x27).row(0), std::string("0x27 OK") + std::string(9, ' '));
}

QTEST_GUILESS_MAIN(tst_CheckUnreadable)
#include "tst_checkunreadable.moc"
