// SPDX-License-Identifier: MIT
// What a run on the virtual display tells, made in this process from
// display modules driven pin by pin: the report's keys and their order,
// the violations in its JSON, the log's marks at the strobe that broke a
// rule and its lines for messages nobody answered, the expectations, the
// picture's fixed scale and the exit status of the run.
#include "displayreport.h"
#include "expectation.h"
#include "logfeed.h"
#include "operationtext.h"
#include "options.h"
#include "pindriven.h"
#include "runoutcome.h"
#include "screenshot.h"

#include "sim/bus.h"

#include <QtTest>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(sim::Glass)

namespace {

constexpr int LINE = 1;
constexpr int ADDRESS = 0x27;

QStringList keys(const ReportEntries &entries)
{
    QStringList list;
    for (const auto &entry : entries)
        list << entry.first;
    return list;
}

QString seconds(sim::Nanos t)
{
    return QString::number(double(t) / 1e9, 'f', 6);
}

// The report of a module that no message failed to reach.
QJsonObject json(const sim::Lcd1602Module &module)
{
    return QJsonDocument::fromJson(reportJson(module, {})).object();
}

}  // namespace

class tst_VirtualReport : public QObject
{
    Q_OBJECT

private slots:
    void reportKeepsItsFirstLines_data();
    void reportKeepsItsFirstLines();
    void violationsOfEachRuleInTheReport_data();
    void violationsOfEachRuleInTheReport();
    void logMarksTheStrobeThatBrokeTheRule_data();
    void logMarksTheStrobeThatBrokeTheRule();
    void unansweredMessagesInTheLogAndTheReport();
    void expectationComparesAsTheReportShows_data();
    void expectationComparesAsTheReportShows();
    void exitStatusOfTheRun_data();
    void exitStatusOfTheRun();
    void pictureAtAFixedScale_data();
    void pictureAtAFixedScale();
};

void tst_VirtualReport::reportKeepsItsFirstLines_data()
{
    QTest::addColumn<sim::Glass>("glass");
    QTest::addColumn<QStringList>("keys");
    const QStringList modes{"ram", "backlight", "cursor", "shift", "entry", "strobe-violations", "setup-violations",
                            "naks"};
    const QStringList old{"address", "display", "busy-violations"};
    const QStringList board{"wiring", "pin-conflicts", "module"};
    const QStringList cgram{"cgram0", "cgram1", "cgram2", "cgram3", "cgram4", "cgram5", "cgram6", "cgram7"};
    QTest::newRow("16x2") << sim::Glass{16, 2}
                          << QStringList{"row0", "row1"} + old + modes + QStringList{"codes0", "codes1"} + board
                                 + QStringList{"text0", "text1"} + cgram;
    QTest::newRow("16x1") << sim::Glass{16, 1}
                          << QStringList{"row0"} + old + modes + QStringList{"codes0"} + board + QStringList{"text0"}
                                 + cgram;
    QTest::newRow("20x4") << sim::Glass{20, 4}
                          << QStringList{"row0", "row1", "row2", "row3"} + old + modes
                                 + QStringList{"codes0", "codes1", "codes2", "codes3"} + board
                                 + QStringList{"text0", "text1", "text2", "text3"} + cgram;
}

// The lines that scripts already compare come first, in the form they
// had; the new keys follow them.
void tst_VirtualReport::reportKeepsItsFirstLines()
{
    QFETCH(sim::Glass, glass);
    QFETCH(QStringList, keys);
    const ReportEntries entries = reportEntries(sim::Lcd1602Module(glass), {});
    QCOMPARE(::keys(entries), keys);
    QVERIFY(reportText(entries).startsWith(
        QString("row0: %1\n").arg(QString(glass.columns, ' '))));
}

void tst_VirtualReport::violationsOfEachRuleInTheReport_data()
{
    // After the initialisation, the two nibbles of 0x88 (D7 with the
    // backlight; RS high for 0x89), times in ns from 1 ms on.
    QTest::addColumn<PinScript>("script");
    QTest::addColumn<QString>("counts");    // busy, strobe, setup
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("nibble");
    QTest::addColumn<double>("shortUs");
    QTest::addColumn<double>("minimumUs");
    QTest::newRow("enable pulse of 100 ns") << "88@0 8C@1000 88@1100 88@2000 8C@3000 88@4000" << "0 1 0"
                                            << "enable-pulse" << "strobe" << "high" << 0.13 << 0.23;
    QTest::newRow("enable cycle of 400 ns") << "88@0 8C@1000 88@1300 8C@1400 88@1700" << "0 1 0" << "enable-cycle"
                                            << "strobe" << "low" << 0.1 << 0.5;
    QTest::newRow("register select raised with E") << "88@0 8D@1000 89@2000 89@3000 8D@4000 89@5000" << "0 0 1"
                                                   << "address-setup" << "setup" << "high" << 0.04 << 0.04;
    QTest::newRow("data changed 50 ns before E fell") << "88@0 8C@1000 9C@1950 98@2000 98@3000 9C@4000 98@5000"
                                                      << "0 0 1" << "data-setup" << "setup" << "high" << 0.03 << 0.08;
    QTest::newRow("lines changed 5 ns after E fell") << "88@0 8C@1000 88@2000 88@3000 8C@4000 88@5000 98@5005"
                                                     << "0 0 1" << "hold" << "setup" << "low" << 0.005 << 0.01;
}

// Strobe and set-up violations are counted apart from the busy ones, and
// the JSON report tells each with its rule, its strobe and its margin.
void tst_VirtualReport::violationsOfEachRuleInTheReport()
{
    QFETCH(PinScript, script);
    QFETCH(QString, counts);
    QFETCH(QString, rule);
    QFETCH(QString, kind);
    QFETCH(QString, nibble);
    QFETCH(double, shortUs);
    QFETCH(double, minimumUs);
    PinDrivenModule driven;
    driven.init();
    playPins(driven.module, script, driven.t + 1000000);

    const ReportEntries entries = reportEntries(driven.module, {});
    QStringList shown;
    for (const auto &[key, value] : entries)
        if (key.endsWith("-violations"))
            shown << value;
    QCOMPARE(shown.join(' '), counts);

    const QJsonArray violations = json(driven.module)["violations"].toArray();
    QCOMPARE(violations.size(), 1);
    const QJsonObject v = violations[0].toObject();
    QCOMPARE(v["rule"].toString(), rule);
    QCOMPARE(v["kind"].toString(), kind);
    QCOMPARE(v["nibble"].toString(), nibble);
    QCOMPARE(v["short-us"].toDouble(), shortUs);
    QCOMPARE(v["minimum-us"].toDouble(), minimumUs);
    QVERIFY(!v.contains("busy-with"));
}

void tst_VirtualReport::logMarksTheStrobeThatBrokeTheRule_data()
{
    // 'A' (0x41) after Clear Display, its pins from the Clear's latch on;
    // `at`, the strobe that the mark names, counted from there as well.
    QTest::addColumn<PinScript>("script");
    QTest::addColumn<sim::Nanos>("at");
    QTest::addColumn<QString>("mark");      // %1: the strobe's time, %2: when Clear was done
    QTest::newRow("busy at the high nibble, the low one late enough: 1.529 ms after Clear")
        << "49@1300000 4D@1350000 49@1400000 19@1429000 1D@1479000 19@1529000" << sim::Nanos(1400000)
        << "sent while the controller was busy: high nibble at %1 s, 120.000 us early (Clear display (0x01) until %2 s)";
    QTest::newRow("busy at both nibbles: the first tells")
        << "49@1300000 4D@1350000 49@1400000 19@1410000 1D@1460000 19@1510000" << sim::Nanos(1400000)
        << "sent while the controller was busy: high nibble at %1 s, 120.000 us early (Clear display (0x01) until %2 s)";
    QTest::newRow("a strobe of the low nibble too short")
        << "49@2000000 4D@2050000 49@2100000 19@2200000 1D@2250000 19@2250100" << sim::Nanos(2250100)
        << "enable pulse too short: low nibble at %1 s, 0.130 us short of 0.230 us";
}

// The log's line of an operation has its own time, the latch of its last
// strobe; its mark names the strobe that broke the rule and that strobe's
// time, which may be long before.
void tst_VirtualReport::logMarksTheStrobeThatBrokeTheRule()
{
    QFETCH(PinScript, script);
    QFETCH(sim::Nanos, at);
    QFETCH(QString, mark);
    PinDrivenModule driven;
    driven.init();
    driven.run("I01");
    const sim::Nanos cleared = driven.t;
    playPins(driven.module, script, cleared);

    const sim::Hd44780::Operation &op = driven.module.controller().operations().back();
    QCOMPARE(op.value, uint8_t('A'));
    const sim::Nanos latched = cleared + script.section('@', -1).toLongLong();
    QCOMPARE(logLine(op), QString("%1 s  Write 'A' (0x41) at 0x00  <- %2")
                              .arg(seconds(latched), 10)
                              .arg(QString(mark)
                                       .replace("%1", seconds(cleared + at))
                                       .replace("%2", seconds(cleared + 1520000))));
}

// A message to an address where nothing answers is a line of the log in
// its place among the operations, and counted in the report.
void tst_VirtualReport::unansweredMessagesInTheLogAndTheReport()
{
    auto bus = sim::BusBuilder().line(LINE).display(LINE, ADDRESS).wireTiming(100000).journalLimit(0).build();
    const int fd = open("/dev/i2c-1", O_RDWR);
    QVERIFY(fd >= 0);
    // Function Set, 8-bit: one strobe of the power-on interface.
    const unsigned char functionSet[] = {0x38, 0x3C, 0x38};
    auto to = [&](int address) { return ioctl(fd, I2C_SLAVE, address); };
    QCOMPARE(to(ADDRESS), 0);
    QCOMPARE(write(fd, functionSet, 3), ssize_t(3));
    QCOMPARE(to(0x26), 0);
    QCOMPARE(write(fd, functionSet, 3), ssize_t(-1));
    QCOMPARE(errno, ENXIO);
    // The first Function Set takes 4.1 ms.
    usleep(5000);
    QCOMPARE(to(ADDRESS), 0);
    QCOMPARE(write(fd, functionSet, 3), ssize_t(3));
    unsigned char byte;
    QCOMPARE(to(0x3F), 0);
    QCOMPARE(read(fd, &byte, 1), ssize_t(-1));
    close(fd);

    LogFeed feed(*bus, LINE);
    std::vector<LogEntry> entries;
    ReportEntries report;
    bus->inspect(LINE, ADDRESS, [&](const sim::Lcd1602Module &m) {
        QCOMPARE(feed.take(m, entries), std::uint64_t(0));
        report = reportEntries(m, bus->unanswered(LINE));
    });
    QStringList lines;
    for (const LogEntry &entry : entries)
        lines << QString(entry.text).remove(QRegularExpression("^ *\\d+\\.\\d{6} s  ")) + (entry.marked ? " (marked)" : "");
    QCOMPARE(lines, (QStringList{"Function set: 8-bit, 2 lines, 5x10 dots (0x3F)", "No answer at 0x26",
                                 "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)", "No answer at 0x3F"}));
    QVERIFY(report.contains({"naks", "2 (0x26: 1, 0x3F: 1)"}));

    entries.clear();
    bus->inspect(LINE, ADDRESS, [&](const sim::Lcd1602Module &m) { feed.take(m, entries); });
    QVERIFY(entries.empty());
}

void tst_VirtualReport::expectationComparesAsTheReportShows_data()
{
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("mismatches");
    QTest::newRow("a row without its trailing blanks") << QByteArray("row0: HELLO\n") << QStringList();
    QTest::newRow("trailing blanks in the file") << QByteArray("row0: HELLO   \n") << QStringList();
    QTest::newRow("leading blanks count") << QByteArray("row1: RDY\n")
                                          << QStringList{"row1: got \"  RDY\", want \"RDY\""};
    QTest::newRow("leading blanks written") << QByteArray("row1:   RDY\n") << QStringList();
    QTest::newRow("a quoted row: its blanks count")
        << QByteArray("row0: \"HELLO\"\n") << QStringList{"row0: got \"HELLO           \", want \"HELLO\""};
    QTest::newRow("a whole row quoted") << QByteArray("row0: \"HELLO           \"\n") << QStringList();
    QTest::newRow("an empty row") << QByteArray("row0:\n") << QStringList{"row0: got \"HELLO\", want \"\""};
    QTest::newRow("no blank after the colon") << QByteArray("display:on\n") << QStringList();
    QTest::newRow("comments, blank lines, CR LF") << QByteArray("# what HELLO leaves\r\n\r\ndisplay: on\r\n")
                                                  << QStringList();
    QTest::newRow("each line that differs, in the file's order")
        << QByteArray("naks: 1\nrow0: HELLO\ndisplay: off\n")
        << QStringList{"naks: got \"0\", want \"1\"", "display: got \"on\", want \"off\""};
}

// --expect takes a report, any of its lines in any order, and says each
// value that the display's report does not hold.
void tst_VirtualReport::expectationComparesAsTheReportShows()
{
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, mismatches);
    const ReportEntries shown{{"row0", "HELLO           "},
                              {"row1", "  RDY           "},
                              {"display", "on"},
                              {"naks", "0"}};
    Expectation expectation;
    QString error;
    QVERIFY2(expectation.parse(expected, ReportKeys(sim::Glass(), sim::RomCode::A00), &error), qPrintable(error));
    QCOMPARE(expectation.mismatches(shown), mismatches);
}

void tst_VirtualReport::exitStatusOfTheRun_data()
{
    QTest::addColumn<int>("program");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<bool>("outputFailed");
    QTest::addColumn<bool>("checkFailed");
    QTest::addColumn<int>("status");
    QTest::newRow("all well") << 0 << false << false << false << 0;
    QTest::newRow("a check failed") << 0 << false << false << true << CHECK_FAILED;
    QTest::newRow("a check failed after the program failed") << 5 << false << false << true << 5;
    QTest::newRow("a check failed after a signal ended the program") << 143 << false << false << true << 143;
    QTest::newRow("a file not written") << 0 << false << true << false << 1;
    QTest::newRow("a file not written and a check failed") << 0 << false << true << true << 1;
    QTest::newRow("timed out: the program ended by SIGTERM") << 143 << true << false << false << TIMED_OUT;
    QTest::newRow("timed out after the program succeeded") << 0 << true << false << true << TIMED_OUT;
}

void tst_VirtualReport::exitStatusOfTheRun()
{
    QFETCH(int, program);
    QFETCH(bool, timedOut);
    QFETCH(bool, outputFailed);
    QFETCH(bool, checkFailed);
    QFETCH(int, status);
    QCOMPARE((RunOutcome{program, timedOut, outputFailed, checkFailed}.status()), status);
}

void tst_VirtualReport::pictureAtAFixedScale_data()
{
    QTest::addColumn<sim::Glass>("glass");
    QTest::addColumn<QSize>("size");
    QTest::newRow("16x2") << sim::Glass{16, 2} << QSize(738, 294);
    QTest::newRow("20x4") << sim::Glass{20, 4} << QSize(882, 402);
    QTest::newRow("40x2") << sim::Glass{40, 2} << QSize(1602, 294);
}

// The picture has the same size for a glass on any screen: six pixels per
// dot pitch, also for the 40-column board that the window draws smaller.
void tst_VirtualReport::pictureAtAFixedScale()
{
    QFETCH(sim::Glass, glass);
    QFETCH(QSize, size);
    QCOMPARE(screenshot::picture(LcdFrame::capture(sim::Lcd1602Module(glass))).size(), size);
}

QTEST_MAIN(tst_VirtualReport)
#include "tst_virtualreport.moc"
