// SPDX-License-Identifier: MIT
// What decides a CI job's run of lcd1602-virtual beyond the display at the
// end: --until and --fail-on stopping a driver that never ends, the states
// the glass went through (ever, never, sequence), rows matched as a driver
// printed them and by pattern, CGRAM glyphs, the expectations refused
// before the program runs, the JUnit file, the JSON report's outcome and
// the pictures taken at chosen moments.
#include "emulation.h"
#include "virtualrun.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <unistd.h>

namespace {

// The C driver with its steps (tests/helpers/lcd-steps.c).
QStringList steps(const QStringList &list)
{
    return QStringList{LCD_STEPS} + list;
}

// A counter that goes on far longer than any test: Count: 0, Count: 1, ...
// every 100 ms on row 0.
const QStringList COUNTER = steps({"init", "count:100000:100"});

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QString reportValue(const QByteArray &report, const QString &key)
{
    for (const QString &line : QString::fromUtf8(report).split('\n'))
        if (line.startsWith(key + ": "))
            return line.mid(key.size() + 2);
    return "<no " + key + ">";
}

// The rows 0 of a frames file, trimmed, in order.
QStringList framesRow0(const QByteArray &frames)
{
    QStringList rows;
    for (const QByteArray &line : frames.split('\n'))
        if (!line.isEmpty())
            rows << QJsonDocument::fromJson(line).object()["rows"].toArray()[0].toString().trimmed();
    return rows;
}

// Standard error with each time in seconds, "0.235 s", as "T s".
QString withoutTimes(const QByteArray &err)
{
    return QString::fromUtf8(err).replace(QRegularExpression("\\d+\\.\\d{3} s"), "T s");
}

Result runIn(const QTemporaryDir &dir, const QStringList &options, const QStringList &command)
{
    return runVirtual(QStringList{"--headless", "--report", dir.filePath("report")} + options + QStringList{"--"}
                      + command);
}

// Whether xmllint finds the file valid against the JUnit schema.
bool validJunit(const QString &file, QByteArray *why)
{
    const Result r = run("xmllint", {"--noout", "--schema", JUNIT_SCHEMA, file});
    *why = r.err;
    return r.status == 0;
}

}  // namespace

class tst_CiChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void untilStopsACounterThatNeverEnds();
    void untilOrFailOnDecidesTheRun_data();
    void untilOrFailOnDecidesTheRun();
    void statesOverTime_data();
    void statesOverTime();
    void rowAsTheDriverPrintedIt_data();
    void rowAsTheDriverPrintedIt();
    void glyphInCgram_data();
    void glyphInCgram();
    void expectationRefusedBeforeTheRun_data();
    void expectationRefusedBeforeTheRun();
    void filesThatWouldBeOne_data();
    void filesThatWouldBeOne();
    void untilOrFailOnRefused_data();
    void untilOrFailOnRefused();
    void junitFileForTheTestView_data();
    void junitFileForTheTestView();
    void outcomeInTheJsonReport();
    void pictureAtAChosenMoment();
    void pictureOnFailure_data();
    void pictureOnFailure();
};

void tst_CiChecks::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

// A counter that never ends is stopped as soon as the glass shows what
// --until waits for: status 0, every file written, and the counter shown
// going on for less than a second after the match.
void tst_CiChecks::untilStopsACounterThatNeverEnds()
{
    QTemporaryDir dir;
    const Result r = runIn(dir,
                           {"--until", "row0: Count: 3", "--timeout", "60", "--frames", dir.filePath("frames"),
                            "--log", dir.filePath("log"), "--junit", dir.filePath("junit.xml")},
                           COUNTER);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    const QStringList rows = framesRow0(readFile(dir.filePath("frames")));
    const int match = rows.indexOf("Count: 3");
    QVERIFY2(match > 0, qPrintable(rows.join(", ")));
    // One state each 100 ms of the counter's own: fewer than ten more.
    QVERIFY2(rows.size() - 1 - match < 10, qPrintable(rows.join(", ")));
    QVERIFY(reportValue(readFile(dir.filePath("report")), "row0").startsWith("Count: "));
    QVERIFY(readFile(dir.filePath("log")).contains("Write '3' (0x33)"));
    QVERIFY(readFile(dir.filePath("junit.xml")).contains("name=\"until row0: Count: 3\""));
}

void tst_CiChecks::untilOrFailOnDecidesTheRun_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");   // times as "T s"
    QTest::newRow("--until on two keys, both shown")
        << QStringList{"--until", "row0: /^Count: [2-9]$/", "--until", "backlight: on"} << COUNTER << 0 << "";
    QTest::newRow("--until never shown: --timeout ends it")
        << QStringList{"--until", "row0: Count: 99999", "--timeout", "1"} << COUNTER << 124
        << "lcd1602-virtual: timed out after 1 s: ending the program and all it started\n"
           "until: row0: Count: 99999: not shown; the last state: \"Count: ";
    QTest::newRow("--until not shown by a program that ends")
        << QStringList{"--until", "row0: Count: 9"} << steps({"init", "count:3:50"}) << 3
        << "until: row0: Count: 9: not shown; the last state: \"Count: 2\"\n";
    QTest::newRow("--fail-on shown: the run stops, failed")
        << QStringList{"--fail-on", "row0: Count: 2", "--timeout", "60"} << COUNTER << 3
        << "fail-on: row0: Count: 2: shown at T s: \"Count: 2\"\n";
    QTest::newRow("--fail-on never shown") << QStringList{"--fail-on", "row0: ERROR"} << steps({"init", "count:3:50"})
                                           << 0 << "";
    QTest::newRow("--fail-on before --until")
        << QStringList{"--fail-on", "row0: Count: 1", "--until", "row0: Count: 5"} << COUNTER << 3
        << "fail-on: row0: Count: 1: shown at T s: \"Count: 1\"\nuntil: row0: Count: 5: not shown; the last state: "
           "\"Count: 1\"\n";
}

// --until ends the run passed once the glass shows all it names, --fail-on
// ends it failed once it shows one; a match that never comes is said.
void tst_CiChecks::untilOrFailOnDecidesTheRun()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, command);
    QFETCH(int, status);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const Result r = runIn(dir, options, command);
    QVERIFY2(err.isEmpty() ? r.err.isEmpty() : withoutTimes(r.err).startsWith(err), r.err.constData());
    QCOMPARE(r.status, status);
}

void tst_CiChecks::statesOverTime_data()
{
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");   // times as "T s"
    QTest::newRow("ever: shown") << QByteArray("ever row0: Count: 3\n") << 0 << "";
    QTest::newRow("ever: not shown") << QByteArray("ever row0: Count: 9\n") << 3
                                     << "expect: ever row0: Count: 9: no state showed it; the last state, at T s: "
                                        "\"Count: 4\"\n";
    QTest::newRow("never: not shown") << QByteArray("never row0: /ERROR/\n") << 0 << "";
    QTest::newRow("never: shown") << QByteArray("never row0: Count: 2\n") << 3
                                  << "expect: never row0: Count: 2: shown at T s: \"Count: 2\"\n";
    QTest::newRow("sequence: in order")
        << QByteArray("sequence within 30\nthen row0: Count: 1\nthen row0: Count: 2\nthen row0: Count: 3\n") << 0 << "";
    QTest::newRow("sequence: out of order")
        << QByteArray("sequence\nthen row0: Count: 3\nthen row0: Count: 1\n") << 3
        << "expect: sequence: row0: Count: 1 not shown after row0: Count: 3 at T s; the last state, at T s: "
           "\"Count: 4\"\n";
    // Count: 3 comes after three of the counter's 100 ms waits.
    QTest::newRow("sequence: too late")
        << QByteArray("sequence within 0.25\nthen row0: Count: 1\nthen row0: Count: 3\n") << 3
        << "expect: sequence within 0.25: row0: Count: 3 shown at T s, later than that: \"Count: 3\"\n";
    QTest::newRow("the display at the end too")
        << QByteArray("ever row0: Count: 1\nrow0: Count: 3\n") << 3
        << "expect: row0: got \"Count: 4\", want \"Count: 3\"\n";
}

// ever, never and sequence, judged on the states the glass went through,
// in the --expect file and as --expect-line: one line for each that fails,
// naming the state that broke it and its time.
void tst_CiChecks::statesOverTime()
{
    QFETCH(QByteArray, expected);
    QFETCH(int, status);
    QFETCH(QString, err);
    const QStringList counter = steps({"init", "count:5:100"});
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("expected"), expected));
    const Result fromFile = runIn(dir, {"--expect", dir.filePath("expected")}, counter);
    QCOMPARE(withoutTimes(fromFile.err), err);
    QCOMPARE(fromFile.status, status);
    QStringList lines;
    for (const QByteArray &line : expected.split('\n'))
        if (!line.isEmpty())
            lines << "--expect-line" << QString::fromUtf8(line);
    const Result fromLines = runIn(dir, lines, counter);
    QCOMPARE(withoutTimes(fromLines.err), err);
    QCOMPARE(fromLines.status, status);
}

void tst_CiChecks::rowAsTheDriverPrintedIt_data()
{
    QTest::addColumn<QString>("rom");
    QTest::addColumn<QStringList>("driver");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("status");
    // 21°C as a driver prints it: ° is A00's 0xDF, A02's 0xB0.
    const QStringList a00 = steps({"init", "text:21", "data:DF", "text:C"});
    const QStringList a02 = steps({"init", "text:21", "data:B0", "text:C"});
    QTest::newRow("A00: 21°C") << "A00" << a00 << QByteArray("row0: 21°C\ntext0: 21°C\n") << 0;
    QTest::newRow("A00: the ROM's own name") << "A00" << a00 << QByteArray("row0: 21ﾟC\n") << 0;
    QTest::newRow("A02: 21°C") << "A02" << a02 << QByteArray("row0: 21°C\ntext0: 21°C\n") << 0;
    QTest::newRow("A02: another code") << "A02" << a00 << QByteArray("row0: 21°C\n") << 3;
    // A00's 0xE9 shows ⁻¹, two characters in one cell.
    QTest::newRow("A00: a cell of two characters") << "A00" << steps({"init", "text:s", "data:E9"})
                                                   << QByteArray("row0: s⁻¹\n") << 0;
    QTest::newRow("A00: more characters than cells")
        << "A00" << steps({"init", "text:123456789012345", "data:E9"}) << QByteArray("row0: 123456789012345⁻¹\n") << 0;
    QTest::newRow("a pattern") << "A00" << steps({"init", "text:HI", "cmd:C0", "text:Count: 17"})
                               << QByteArray("row1: /^Count: [0-9]+$/\n") << 0;
    QTest::newRow("a pattern not found") << "A00" << steps({"init", "text:HI", "cmd:C0", "text:Count: x"})
                                         << QByteArray("row1: /^Count: [0-9]+$/\n") << 3;
    QTest::newRow("a prefix is no pattern") << "A00" << steps({"init", "text:Count: 17"})
                                            << QByteArray("row0: Count:\n") << 3;
}

// A row is expected as the characters a driver printed, taken through the
// module's ROM; a pattern between slashes searches the row.
void tst_CiChecks::rowAsTheDriverPrintedIt()
{
    QFETCH(QString, rom);
    QFETCH(QStringList, driver);
    QFETCH(QByteArray, expected);
    QFETCH(int, status);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("expected"), expected));
    const Result r = runIn(dir, {"--rom", rom, "--expect", dir.filePath("expected")}, driver);
    QCOMPARE(r.status, status);
    QCOMPARE(r.err.isEmpty(), status == 0);
}

void tst_CiChecks::glyphInCgram_data()
{
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("the glyph written") << "0x00 0x0A 0x1F 0x1F 0x0E 0x04 0x00 0x00" << 0 << QByteArray();
    QTest::newRow("in small letters") << "0x00 0x0a 0x1f 0x1f 0x0e 0x04 0x00 0x00" << 0 << QByteArray();
    QTest::newRow("another glyph") << "0x00 0x0A 0x1F 0x1F 0x0E 0x04 0x04 0x00" << 3
                                   << QByteArray("expect: cgram0: got \"0x00 0x0A 0x1F 0x1F 0x0E 0x04 0x00 0x00\", "
                                                 "want \"0x00 0x0A 0x1F 0x1F 0x0E 0x04 0x04 0x00\"\n");
}

// A heart in CGRAM pattern 0, shown in the first cell: `codes` gives 00
// for a right and a wrong glyph alike, cgram0 tells them apart.
void tst_CiChecks::glyphInCgram()
{
    QFETCH(QString, glyph);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    const Result r =
        runIn(dir, {"--expect-line", "cgram0: " + glyph, "--expect-line", "codes0: 00 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20"},
              steps({"init", "cmd:40", "data:00", "data:0A", "data:1F", "data:1F", "data:0E", "data:04", "data:00",
                     "data:00", "cmd:80", "data:00"}));
    QCOMPARE(r.err, err);
    QCOMPARE(r.status, status);
    QCOMPARE(reportValue(readFile(dir.filePath("report")), "cgram0"), QString("0x00 0x0A 0x1F 0x1F 0x0E 0x04 0x00 0x00"));
}

void tst_CiChecks::expectationRefusedBeforeTheRun_data()
{
    QTest::addColumn<QByteArray>("content");    // null: `file` as it is
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    const QByteArray none;
    QTest::newRow("a NUL byte") << QByteArray("row0: HELLO\n\0row1: X\nbusy-violations: 99\n", 41) << ""
                                << "line 2: it holds the control byte 0x00";
    QTest::newRow("an escape") << QByteArray("row0: \x1b[1mHI\n") << "" << "line 1: it holds the control byte 0x1b";
    QTest::newRow("no UTF-8") << QByteArray("row0: Gr\xfc\xdf" "e\n") << "" << "line 1: it is not UTF-8";
    QTest::newRow("/dev/zero") << none << "/dev/zero" << "it is no regular file";
    QTest::newRow("a directory") << none << "/" << "Is a directory";
    QTest::newRow("an empty file") << QByteArray("") << "" << "it holds no expectation";
    QTest::newRow("only comments") << QByteArray("# nothing\n\n") << "" << "it holds no expectation";
    QTest::newRow("more than 1 MiB") << QByteArray((1 << 20) + 1, '#') << "" << "it is larger than 1048576 bytes";
    QTest::newRow("a cursor word it has not") << QByteArray("cursor: on\n") << ""
                                              << "line 1: cursor is off, underline, blink or underline+blink, not 'on'";
    QTest::newRow("a backlight word it has not")
        << QByteArray("backlight: false\n") << "" << "line 1: backlight is on or off, not 'false'";
    QTest::newRow("a count that is no number")
        << QByteArray("busy-violations: none\n") << "" << "line 1: busy-violations is a count, not 'none'";
    QTest::newRow("a row longer than the glass")
        << QByteArray("row0: 0123456789abcdefg\n") << "" << "line 1: row0 has 16 cells, '0123456789abcdefg' takes 17";
    QTest::newRow("codes of another glass")
        << QByteArray("codes0: 48 49\n") << "" << "line 1: codes0 is 16 codes in hex, as 48 45 4C, not '48 49'";
    QTest::newRow("a key twice") << QByteArray("row0: A\nrow1: B\nrow0: C\n") << "" << "line 3: row0 is given twice";
    QTest::newRow("a pattern that does not compile")
        << QByteArray("row0: /Count: [0-9/\n") << ""
        << "line 1: row0: the pattern /Count: [0-9/ does not compile: ";
    QTest::newRow("a sequence without steps") << QByteArray("sequence within 2\nrow0: A\n") << ""
                                              << "line 2: a sequence has no 'then' lines";
    QTest::newRow("a state of what is no glass")
        << QByteArray("ever busy-violations: 0\n") << ""
        << "line 1: the glass's states show rows, texts, codes, display, backlight and cursor, not busy-violations";
}

// An expectation that can never hold, or a file that is none, is refused
// with status 2 before the program runs, naming the line or the reason.
void tst_CiChecks::expectationRefusedBeforeTheRun()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = file;
    if (path.isEmpty()) {
        path = dir.filePath("expected");
        QVERIFY(writeFile(path, content));
    }
    const Result r = runIn(dir, {"--expect", path}, {"sh", "-c", "echo ran"});
    QCOMPARE(r.out, QByteArray());
    // The reason ends the line; a pattern's is the regular expression library's.
    const QString said = QString::fromUtf8(r.err);
    const QString wanted = QString("lcd1602-virtual: cannot take the expectation %1: %2").arg(path, reason);
    QVERIFY2(reason.endsWith(": ") ? said.startsWith(wanted) : said == wanted + "\n", qPrintable(said));
    QCOMPARE(said.count('\n'), 1);
    QCOMPARE(r.status, 2);
}

void tst_CiChecks::filesThatWouldBeOne_data()
{
    QTest::addColumn<QStringList>("options");   // "<D>/" the test's directory, "<L>/" a link to it
    QTest::addColumn<QString>("message");       // a command line's, with the hint to --help
    QTest::newRow("the expectation as the report") << QStringList{"--expect", "<D>/e", "--report", "<D>/e"}
                                                   << "the expectation '<D>/e' cannot also be the report";
    QTest::newRow("the expectation as the log") << QStringList{"--expect", "<D>/e", "--log", "<L>/e"}
                                                << "the expectation '<D>/e' cannot also be the log";
    QTest::newRow("the expectation as the picture") << QStringList{"--expect", "<D>/e", "--screenshot", "<D>/hard"}
                                                    << "the expectation '<D>/e' cannot also be the picture";
    QTest::newRow("the expectation as a picture at a time")
        << QStringList{"--expect", "<D>/e", "--screenshot", "<L>/e@0.5"}
        << "the expectation '<D>/e' cannot also be the picture at 0.5 s";
    QTest::newRow("the expectation as the JUnit file") << QStringList{"--expect", "<D>/e", "--junit", "<D>/./e"}
                                                       << "the expectation '<D>/e' cannot also be the JUnit file";
    QTest::newRow("report and log through a linked directory, neither there yet")
        << QStringList{"--report", "<L>/new", "--log", "<D>/new"} << "the report and the log cannot both go to '<D>/new'";
    QTest::newRow("frames before --") << QStringList{"--frames"}
                                      << "option '--frames' needs a file name before '--'";
    QTest::newRow("the JUnit file before --") << QStringList{"--junit"}
                                              << "option '--junit' needs a file name before '--'";
    QTest::newRow("a repeated --rom") << QStringList{"--rom", "A00", "--rom=A02"}
                                      << "--rom given twice: give it once";
    QTest::newRow("a repeated --line") << QStringList{"--line", "1", "--line", "2"}
                                       << "--line given twice: give it once";
    QTest::newRow("a repeated --size") << QStringList{"--size", "16x2", "--size", "20x4"}
                                       << "--size given twice: give it once";
    QTest::newRow("a repeated --bus-speed") << QStringList{"--bus-speed", "100000", "--bus-speed", "400000"}
                                            << "--bus-speed given twice: give it once";
}

// An expectation file is never also a file that the run writes, nor are
// two of those one file, by name, link or another way to the same
// directory; a file option never takes '--'; what one module takes once
// is not given twice.
void tst_CiChecks::filesThatWouldBeOne()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QTemporaryDir dir, links;
    QVERIFY(writeFile(dir.filePath("e"), "row0: HELLO\n"));
    QVERIFY(QFile::link(dir.path(), links.filePath("L")));
    QCOMPARE(::link(QFile::encodeName(dir.filePath("e")).constData(), QFile::encodeName(dir.filePath("hard")).constData()), 0);
    for (QString &o : options)
        o.replace("<D>/", dir.path() + "/").replace("<L>/", links.filePath("L") + "/");
    message.replace("<D>/", dir.path() + "/");
    const Result r = runVirtual(QStringList{"--headless"} + options + QStringList{"--", "sh", "-c", "echo ran"});
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(QString::fromUtf8(r.err), "lcd1602-virtual: " + message + "\nTry 'lcd1602-virtual --help' for more information.\n");
    QCOMPARE(r.status, 2);
    QCOMPARE(readFile(dir.filePath("e")), QByteArray("row0: HELLO\n"));
}

void tst_CiChecks::untilOrFailOnRefused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("an --until that can never hold")
        << QStringList{"--until", "display: yes"} << "bad --until 'display: yes': display is on or off, not 'yes'";
    QTest::newRow("a --fail-on of no key") << QStringList{"--fail-on", "row9: X"}
                                           << "bad --fail-on 'row9: X': the report has no key 'row9'";
    QTest::newRow("an --expect-line that is none")
        << QStringList{"--expect-line", "then row0: A"}
        << "bad --expect-line 'then row0: A': 'then' follows a 'sequence' or another 'then'";
}

// What --until, --fail-on and --expect-line cannot take is refused with
// status 2 before the program runs.
void tst_CiChecks::untilOrFailOnRefused()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    const Result r = runVirtual(QStringList{"--headless"} + options + QStringList{"--", "sh", "-c", "echo ran"});
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(QString::fromUtf8(r.err), "lcd1602-virtual: " + message + "\n");
    QCOMPARE(r.status, 2);
}

void tst_CiChecks::junitFileForTheTestView_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("failure");
    const QStringList checks{"--expect-line", "row0: HI", "--expect-line", "ever row0: HI", "--fail-on-violation"};
    QTest::newRow("a passing run") << checks << 0 << 0 << "";
    QTest::newRow("a failing run") << checks + QStringList{"--expect-line", "cursor: underline"} << 3 << 1
                                   << "expect: cursor: got &quot;off&quot;, want &quot;underline&quot;";
}

// --junit: a file that the CI's test view reads, valid against the JUnit
// schema: a testcase for each check, the mismatch as the failure.
void tst_CiChecks::junitFileForTheTestView()
{
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(int, failures);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString file = dir.filePath("junit.xml");
    const Result r = runIn(dir, options + QStringList{"--junit", file}, steps({"init", "text:HI"}));
    QCOMPARE(r.status, status);
    QByteArray why;
    QVERIFY2(validJunit(file, &why), why.constData());
    const QString xml = QString::fromUtf8(readFile(file));
    QCOMPARE(xml.count("<testsuite "), 1);
    QCOMPARE(xml.count("<testcase "), options.count("--expect-line") + 1);
    QCOMPARE(xml.count("<failure "), failures);
    QVERIFY(xml.contains("<property name=\"program-status\" value=\"0\"/>"));
    QVERIFY(xml.contains(QString("<property name=\"status\" value=\"%1\"/>").arg(status)));
    if (!failure.isEmpty())
        QVERIFY2(xml.contains("message=\"" + failure + "\""), qPrintable(xml));
}

// The JSON report's outcome: what the program ended with, what each check
// wanted and got, and the run's own status.
void tst_CiChecks::outcomeInTheJsonReport()
{
    QTemporaryDir dir;
    const Result r = runVirtual({"--headless", "--report", dir.filePath("report.json"), "--expect-line", "row0: HI",
                                 "--expect-line", "cursor: blink", "--", LCD_STEPS, "init", "text:HI"});
    QCOMPARE(r.status, 3);
    const QJsonObject outcome = QJsonDocument::fromJson(readFile(dir.filePath("report.json"))).object()["outcome"].toObject();
    QCOMPARE(outcome["program-status"].toInt(), 0);
    QCOMPARE(outcome["timed-out"].toBool(), false);
    QCOMPARE(outcome["until-matched"].toBool(), false);
    QCOMPARE(outcome["status"].toInt(), 3);
    const QJsonArray expectations = outcome["expectations"].toArray();
    QCOMPARE(expectations.size(), 2);
    QCOMPARE(expectations[0].toObject(),
             (QJsonObject{{"name", "row0: HI"}, {"key", "row0"}, {"wanted", "HI"}, {"got", "HI"}, {"held", true}}));
    QCOMPARE(expectations[1].toObject(), (QJsonObject{{"name", "cursor: blink"}, {"key", "cursor"}, {"wanted", "blink"},
                                                      {"got", "off"}, {"held", false}}));
}

// --screenshot FILE@SECONDS: the glass at that moment of the run, beside
// the one at the end.
void tst_CiChecks::pictureAtAChosenMoment()
{
    QTemporaryDir dir;
    const Result r = runVirtual({"--headless", "--screenshot", dir.filePath("early.png@0.5"), "--screenshot",
                                 dir.filePath("end.png"), "--", LCD_STEPS, "init", "count:30:100", "text: DONE"});
    QCOMPARE(r.status, 0);
    QImage early, end;
    QVERIFY(early.load(dir.filePath("early.png"), "PNG"));
    QVERIFY(end.load(dir.filePath("end.png"), "PNG"));
    QCOMPARE(early.size(), QSize(738, 294));
    QVERIFY(early != end);
}

void tst_CiChecks::pictureOnFailure_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a fail-on shown") << QStringList{"--fail-on", "row0: Count: 2"} << true;
    QTest::newRow("an expectation not met at the end") << QStringList{"--expect-line", "row0: Count: 9"} << true;
    QTest::newRow("all well") << QStringList{"--expect-line", "ever row0: Count: 2"} << false;
}

// --screenshot-on-failure: the glass where the first check failed; none
// where all held.
void tst_CiChecks::pictureOnFailure()
{
    QFETCH(QStringList, options);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString png = dir.filePath("failed.png");
    runIn(dir, options + QStringList{"--screenshot-on-failure", png}, steps({"init", "count:4:100"}));
    QImage image;
    QCOMPARE(image.load(png, "PNG"), taken);
}

QTEST_MAIN(tst_CiChecks)
#include "tst_cichecks.moc"
