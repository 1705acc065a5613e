// SPDX-License-Identifier: MIT
// The time of a program's calls as the display judges it, alike whether the
// preload takes them (a dynamic program) or the seccomp filter does (the
// same source built statically): a wait after Clear Display judged from the
// gap the program itself measured, a driver that never waits after a
// character flagged on each one, and a wait kept by another process or
// thread of the program judged as if one had kept it.
#include "emulation.h"
#include "virtualrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The report as JSON, COMMAND run headless with `options`.
QJsonObject jsonReportOf(const QStringList &options, const QStringList &command, Result *result)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.json");
    *result = runVirtual(QStringList{"--headless", "--report", path} + options + QStringList{"--"} + command);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

}  // namespace

class tst_FilterTiming : public QObject
{
    Q_OBJECT

private slots:
    void waitAfterClearJudgedFromTheProgramsOwnTime_data();
    void waitAfterClearJudgedFromTheProgramsOwnTime();
    void characterWithoutWaitFlagged_data();
    void characterWithoutWaitFlagged();
};

void tst_FilterTiming::waitAfterClearJudgedFromTheProgramsOwnTime_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("gap");      // from Clear Display's latch to the next, about, in us
    QTest::addColumn<QString>("helper");   // who sends the next instruction: "" the same thread
    const QList<QPair<QString, QString>> builds{{"dynamic", CLEAR_WAIT}, {"static", CLEAR_WAIT_STATIC}};
    for (const auto &build : builds)
        for (const QString speed : {"100000", "400000"}) {
            const QString name = build.first + ", " + QString::number(speed.toInt() / 1000) + " kHz";
            QTest::newRow(qPrintable(name + ", 40 us short")) << build.second << speed << "1480" << "";
            QTest::newRow(qPrintable(name + ", 40 us to spare")) << build.second << speed << "1560" << "";
        }
    for (const auto &build : builds)
        for (const QString helper : {"process", "thread"}) {
            const QString name = build.first + ", the next instruction from another " + helper;
            QTest::newRow(qPrintable(name + ", 100 us short")) << build.second << "100000" << "1420" << helper;
            QTest::newRow(qPrintable(name + ", 100 us to spare")) << build.second << "100000" << "1620" << helper;
        }
}

// The driver measures, on its own clock, the gap that its calls and the
// times between them make on a wire of that speed; the display flags
// exactly the gaps shorter than 1.52 ms. On a quiet machine both roads
// agree with the driver within 5 us (docs/benchmarks.md); a loaded one can
// stretch a static driver's return into the program by tens of
// microseconds that the scheduler charges to it, hence the 40 us here. A
// run whose gap the load brought within 5 us of 1.52 ms, or whose calls
// the system could not time (the report says so), says nothing either
// way and is tried again.
void tst_FilterTiming::waitAfterClearJudgedFromTheProgramsOwnTime()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QString, program);
    QFETCH(QString, speed);
    QFETCH(QString, gap);
    QFETCH(QString, helper);
    constexpr qint64 CLEAR_DISPLAY_NS = 1520000, TOO_CLOSE_NS = 5000;
    QStringList command{program, "write", speed, gap};
    if (!helper.isEmpty())
        command << helper;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Result r;
        const QJsonObject report = jsonReportOf({"--bus-speed", speed, "--report-format", "json"}, command, &r);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY2(r.out.startsWith("gap "), r.out.constData());
        const qint64 measured = r.out.mid(4).trimmed().toLongLong();
        if (qAbs(measured - CLEAR_DISPLAY_NS) < TOO_CLOSE_NS || report.contains("judged-on-arrival"))
            continue;
        QCOMPARE(report.value("busy-violations").toInt(), measured < CLEAR_DISPLAY_NS ? 1 : 0);
        QCOMPARE(report.value("rows").toArray().first().toString().trimmed(), QString("A"));
        return;
    }
    QSKIP("in five runs the machine's load kept the gap within 5 us of 1.52 ms or the calls untimed");
}

void tst_FilterTiming::characterWithoutWaitFlagged_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("dynamic") << LCD_STEPS;
    QTest::newRow("static") << LCD_STEPS_STATIC;
}

// At 3.4 MHz a character's bytes take 16 us on the wire and the controller
// 37 us: a driver that writes one character after another with no wait
// has each one after the first flagged, whichever way its calls go. The
// margin is 21 us, which an interrupt taken on the program's processor
// (a hypervisor's, on a loaded machine) can eat up for a gap of a program
// past the preload: of three runs, the one that flags the most misses at
// most one character, and a character flagged is always one that came too
// early.
void tst_FilterTiming::characterWithoutWaitFlagged()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QString, program);
    const QString text = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    const QString early = text.mid(1);
    QString most;
    bool timed = false;
    for (int attempt = 0; attempt < 3 && most != early; ++attempt) {
        Result r;
        const QJsonObject report = jsonReportOf({"--bus-speed", "3400000", "--report-format", "json"},
                                                {program, "init", "each:" + text, "wait:1000"}, &r);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(report.value("rows").toArray().first().toString(), text.left(16));
        if (report.contains("judged-on-arrival"))
            continue;
        timed = true;
        QString flagged;
        for (const QJsonValue &v : report.value("violations").toArray()) {
            const QString operation = v.toObject().value("operation").toString();
            if (operation.startsWith("Write '"))
                flagged += operation.at(7);
        }
        int at = 0;
        for (const QChar c : flagged) {
            at = early.indexOf(c, at);
            QVERIFY2(at >= 0, qPrintable("flagged: " + flagged));
            ++at;
        }
        if (flagged.size() > most.size())
            most = flagged;
    }
    if (!timed)
        QSKIP("in three runs the system could not time the calls");
    if (program == LCD_STEPS)
        QCOMPARE(most, early);
    else
        QVERIFY2(most.size() >= early.size() - 1, qPrintable("flagged at the most: " + most));
}

QTEST_GUILESS_MAIN(tst_FilterTiming)
#include "tst_filtertiming.moc"
