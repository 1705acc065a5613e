// SPDX-License-Identifier: MIT
// lcd1602-virtual as a CI job runs it: a driver of the job's own (C with
// write(), Python with smbus2) on the headless display, the run passed or
// failed by --expect and --fail-on-violation, ended by --timeout with
// what it left behind, and the report, picture and frames the job keeps.
#include "characterrom.h"
#include "emulation.h"
#include "lcdframe.h"
#include "lcdwidget.h"
#include "programrun.h"

#include <QtTest>

namespace {

// The display's result, and how long it ran.
struct TimedResult : Result {
    // Wall time in milliseconds. runVirtual() fills it once the run is over, and
    // timeoutEndsTheWholeTree() sets a bound on it.
    qint64 elapsedMs = 0;
};

// Starts the built display with the arguments as they stand and waits for it through finish(). No
// shell lies between, so an argument with blanks or an empty one arrives whole. runHeadless() is
// the usual way in. Tests that need another report name, no report or no --headless call this
// directly.
TimedResult runVirtual(const QStringList &arguments)
{
    QProcess p;
    QElapsedTimer clock;
    // The clock starts before the process does, so the time measured includes the program's own
    // start and not just COMMAND's run.
    clock.start();
    p.start(QStringLiteral(VIRTUAL_PROGRAM), arguments);
    TimedResult r;
    // finish() returns a plain Result. The cast assigns just that base part of r, and elapsedMs is
    // set after it, when the process has been waited for.
    static_cast<Result &>(r) = finish(p, 90000);
    r.elapsedMs = clock.elapsed();
    return r;
}

// The C driver with its steps (tests/helpers/lcd-steps.c).
QStringList steps(const QStringList &list)
{
    return QStringList{LCD_STEPS} + list;
}

// A shell command line of the C driver and other programs.
QStringList shell(const QString &script)
{
    // replace() changes the string in place, so it works on a copy of the script. It puts the
    // driver's path wherever the text "lcd-steps" occurs, so a script cannot use that text for
    // something else. The whole script stays one argument of sh -c, and its last command decides
    // the status that the display sees.
    return {"sh", "-c", QString(script).replace("lcd-steps", LCD_STEPS)};
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that is missing gives a text that is neither a report line nor JSON. The test then
    // fails at its comparison or at its JSON parse and needs no check of its own that the file
    // exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // QVERIFY returns from this helper alone. The calling test is marked as failed but goes on
    // with its next line. On the normal path the file is closed, and so flushed, when f goes out
    // of scope, which is before a caller starts the program that reads it.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The value of a key in a text report.
QString reportValue(const QByteArray &report, const QString &key)
{
    // The first line that starts with the key, a colon and a blank wins. What follows is returned
    // untrimmed, so a row comes back with its trailing blanks: for row0 showing HI that is 16
    // characters, not 2. A missing key gives a text that names it, which then shows in the failed
    // comparison.
    for (const QString &line : QString::fromUtf8(report).split('\n'))
        if (line.startsWith(key + ": "))
            return line.mid(key.size() + 2);
    return "<no " + key + ">";
}

// Runs COMMAND headless with `options` and its report in the directory.
TimedResult runHeadless(const QTemporaryDir &dir, const QStringList &options, const QStringList &command)
{
    // The options must stand before "--", since everything after it is COMMAND and its own
    // arguments. The report's name has no .json ending, so it is written as text, which is what
    // reportValue() reads.
    return runVirtual(QStringList{"--headless", "--report", dir.filePath("report")} + options + QStringList{"--"}
                      + command);
}

// A row with nothing on it as the reports give it: all 16 columns, not an empty string.
const QString BLANK_ROW(16, ' ');
const QString FULL_BLOCK = QStringLiteral("\u2588");

}  // namespace

// Qt Test calls a slot named like a test with _data added first, then runs the test once for each
// row of that table. Each run starts the display anew, and its files lie in a QTemporaryDir that
// goes when the function returns, so no row depends on an earlier one.
class tst_CiHarness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void expectationDecidesTheRun_data();
    void expectationDecidesTheRun();
    void expectationThatCannotBeTaken_data();
    void expectationThatCannotBeTaken();
    void violationFailsTheRun_data();
    void violationFailsTheRun();
    void timeoutEndsTheWholeTree_data();
    void timeoutEndsTheWholeTree();
    void reportTellsTheControllersState_data();
    void reportTellsTheControllersState();
    void jsonReportParsedBack();
    void reportFormatByNameOrOption_data();
    void reportFormatByNameOrOption();
    void screenshotShowsTheGlass_data();
    void screenshotShowsTheGlass();
    void framesOfACounter();
    void harnessCommandLineRefused_data();
    void harnessCommandLineRefused();
    void helpNamesTheStatuses();
};

void tst_CiHarness::initTestCase()
{
    // Qt Test runs initTestCase() once before the tests. A skip raised here skips all of them, so
    // no test has to ask for itself.
    SKIP_UNDER_EMULATION();
}

void tst_CiHarness::expectationDecidesTheRun_data()
{
    // The column names and types must match the QFETCH lines of the test, which looks them up by
    // name at run time. Status 0 means that all values matched and 3 that one differed, while a
    // status of the program's own goes before both.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    const QStringList hello = steps({"init", "text:HELLO"});
    // An unquoted row is compared without its trailing blanks, so HELLO matches the 16 columns and
    // an empty value after "row1:" matches a blank row. The comment line and the empty line are
    // passed over.
    QTest::newRow("C write(): rows and modes as expected")
        << hello << QByteArray("row0: HELLO\nrow1:\ndisplay: on\n# a comment\n\nbacklight: on\ncursor: off\n") << 0
        << QByteArray();
    QTest::newRow("C write(): a row that differs")
        << hello << QByteArray("row0: HELLP\n") << 3 << QByteArray("expect: row0: got \"HELLO\", want \"HELLP\"\n");
    // Quotes make the blanks count: the row is HELLO and 11 blanks, 16 characters, and the file
    // asks for 5. The message then shows the row at full length, where the unquoted case above
    // shows it trimmed.
    QTest::newRow("C write(): a quoted row counts its blanks")
        << hello << QByteArray("row0: \"HELLO\"\n") << 3
        << QByteArray("expect: row0: got \"HELLO           \", want \"HELLO\"\n");
    QTest::newRow("C write(): the whole row quoted") << hello << QByteArray("row0: \"HELLO           \"\n") << 0
                                                     << QByteArray();
    // The file has CR LF line ends, which must not become part of a value. HI SMBUS2 is 9
    // characters from column 0, which leaves the address counter at 0x09.
    QTest::newRow("Python smbus2: as expected")
        << QStringList{HELLO_SMBUS2} << QByteArray("address: 0x09\r\nrow0: HI SMBUS2\r\n") << 0 << QByteArray();
    // Four values are asked for and three are reported: "display: on" matches and gives no line.
    // The run does not stop at the first difference.
    QTest::newRow("Python smbus2: each value that differs, in the file's order")
        << QStringList{HELLO_SMBUS2} << QByteArray("row0: HI SMBUS3\nrow1: HI\ndisplay: on\nnaks: 1\n") << 3
        << QByteArray("expect: row0: got \"HI SMBUS2\", want \"HI SMBUS3\"\n"
                      "expect: row1: got \"\", want \"HI\"\n"
                      "expect: naks: got \"0\", want \"1\"\n");
    // The mismatch alone would give 3, but the shell's exit 5 is kept. The line about row0 is
    // still printed, so neither failure hides the other.
    QTest::newRow("a failing program keeps its status, the mismatch said")
        << shell("lcd-steps init text:HELLO; exit 5") << QByteArray("row0: HELLP\n") << 5
        << QByteArray("expect: row0: got \"HELLO\", want \"HELLP\"\n");
}

// --expect FILE: the run passes when the display shows what FILE holds,
// and fails with a status of its own and one line per value otherwise.
void tst_CiHarness::expectationDecidesTheRun()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, expected);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    writeFile(dir.filePath("expected"), expected);
    const TimedResult r = runHeadless(dir, {"--expect", dir.filePath("expected")}, command);
    // Standard error is compared before the status, so a failure shows the program's own words and
    // not just two numbers that differ.
    QCOMPARE(r.err, err);
    QCOMPARE(r.status, status);
}

void tst_CiHarness::expectationThatCannotBeTaken_data()
{
    QTest::addColumn<QByteArray>("content");     // null: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such file") << QByteArray() << "No such file or directory";
    // A 16x2 module has row0 and row1, so row2 can never be met. The key is refused with its line,
    // counted from 1, instead of being reported later as a mismatch.
    QTest::newRow("a key the 16x2 report lacks") << QByteArray("row0: A\nrow2: B\n") << "line 2: the report has no key 'row2'";
    QTest::newRow("a line that is no key: value") << QByteArray("HELLO\n") << "line 1: no 'key: value': HELLO";
}

// An expectation that is no report is refused before the program runs.
void tst_CiHarness::expectationThatCannotBeTaken()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("expected");
    // A null QByteArray stands for "make no file". An empty one that is not null would still be
    // written, as an empty file, which is another case.
    if (!content.isNull())
        writeFile(path, content);
    // COMMAND would print "ran". The empty standard output checked below therefore shows that it
    // was never started, which the status 2 alone would not prove.
    const TimedResult r = runHeadless(dir, {"--expect", path}, shell("echo ran"));
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(QString::fromUtf8(r.err), QString("lcd1602-virtual: cannot take the expectation %1: %2\n").arg(path, reason));
    QCOMPARE(r.status, 2);
}

void tst_CiHarness::violationFailsTheRun_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("failOnViolation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");   // a pattern of the whole standard error
    // Clear Display and a character in one message at 100 kHz: the
    // character's high nibble falls 27 bit times after the Clear, 1250 us
    // before its 1520 us have passed.
    const QString time = "\\d+\\.\\d{6} s";
    // The times differ from run to run, so each %1 becomes a pattern for seconds with six
    // decimals. The distance between them is fixed: at 100 kHz a bit takes 10 us, 27 bits take 270
    // us, and 1520 - 270 leaves the 1250 us that the message must name.
    const QString busy = QString("^violations: busy 1, strobe 0, setup 0; the first: %1  Write 'H' \\(0x48\\) at 0x00  "
                                 "<- sent while the controller was busy: high nibble at %1, 1250\\.000 us early "
                                 "\\(Clear display \\(0x01\\) until %1\\)\\n$")
                             .arg(time);
    QTest::newRow("no wait after Clear: busy") << steps({"init", "cmd:01", "text:HI"}) << true << 3 << busy;
    // The same driver with the same violation, but without the option: status 0 and nothing on
    // standard error. A violation fails a run just when that is asked for.
    QTest::newRow("no wait after Clear, not asked to fail") << steps({"init", "cmd:01", "text:HI"}) << false << 0 << "^$";
    QTest::newRow("a wait after Clear") << steps({"init", "cmd:01", "wait:2000", "text:HI"}) << true << 0 << "^$";
    // 'A' with register select raised together with E.
    QTest::newRow("register select raised with E: set-up")
        << steps({"init", "raw:4D,49,1D,19"}) << true << 3
        << QString("^violations: busy 0, strobe 0, setup 1; the first: %1  Write 'A' \\(0x41\\) at 0x00  <- RS or R/W not "
                   "set up before E rose: high nibble at %1, 0\\.040 us short of 0\\.040 us\\n$")
               .arg(time);
    QTest::newRow("a failing program keeps its status")
        << shell("lcd-steps init cmd:01 text:HI; exit 4") << true << 4 << busy;
}

// --fail-on-violation: a driver that breaks the controller's timing fails
// the run, and the first violation is said as the log marks it.
void tst_CiHarness::violationFailsTheRun()
{
    QFETCH(QStringList, command);
    QFETCH(bool, failOnViolation);
    QFETCH(int, status);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const TimedResult r =
        runHeadless(dir, failOnViolation ? QStringList{"--fail-on-violation"} : QStringList(), command);
    // The patterns are anchored at both ends, so a second line or other text on standard error
    // fails the match as well. On failure the text that was really printed is shown.
    QVERIFY2(QRegularExpression(err).match(QString::fromUtf8(r.err)).hasMatch(), r.err.constData());
    QCOMPARE(r.status, status);
}

void tst_CiHarness::timeoutEndsTheWholeTree_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("row0");
    // The driver itself is done at once and leaves a process behind. The run still lasts until the
    // timeout and ends with 124, not with the driver's own status.
    QTest::newRow("a process left behind") << steps({"init", "text:DONE", "leave:60"}) << "2" << 124 << "DONE";
    // Fractions of a second are taken. The column is a string because the message repeats the
    // value as it was typed, "1.5 s" or "2 s".
    QTest::newRow("the program still running") << shell("lcd-steps init text:BUSY; sleep 60") << "1.5" << 124 << "BUSY";
    QTest::newRow("a program that ends in time") << steps({"init", "text:DONE"}) << "30" << 0 << "DONE";
}

// --timeout: at its wall time the program and everything it started are
// ended, the report is still written, and the status says so.
void tst_CiHarness::timeoutEndsTheWholeTree()
{
    QFETCH(QStringList, command);
    QFETCH(QString, timeout);
    QFETCH(int, status);
    QFETCH(QString, row0);
    QTemporaryDir dir;
    const TimedResult r = runHeadless(dir, {"--timeout", timeout}, command);
    // The bound lies between the short timeouts of 1.5 and 2 s and the 60 s that the sleeping
    // shell would need. For the row whose timeout is 30 s it shows that the run ended with its
    // program and did not wait for the time to pass.
    QCOMPARE(r.status, status);
    // Far sooner than what was left behind would have taken.
    QVERIFY2(r.elapsedMs < 30000, qPrintable(QString::number(r.elapsedMs)));
    QCOMPARE(QString::fromUtf8(r.err),
             status == 124 ? QString("lcd1602-virtual: timed out after %1 s: ending the program and all it started\n")
                                 .arg(timeout)
                           : QString());
    // The row must be what the driver wrote before it was ended. The report holds it at its full
    // width, so the expected text is filled up to 16 characters.
    QCOMPARE(reportValue(readFile(dir.filePath("report")), "row0"), row0.leftJustified(16));
}

void tst_CiHarness::reportTellsTheControllersState_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QStringList hi = steps({"init", "text:HI"});
    QTest::newRow("backlight on") << hi << "backlight" << "on";
    QTest::newRow("a program that ends with the backlight off")
        << steps({"init", "text:HI", "backlight:off"}) << "backlight" << "off";
    // Instruction 0x08 switches the display off but leaves its memory alone. This row and the next
    // look at both sides of that: the glass is blank, while the codes are still those of HELLO
    // followed by 11 blanks, 0x20.
    QTest::newRow("display off: the row blank") << steps({"init", "text:HELLO", "cmd:08"}) << "row0" << BLANK_ROW;
    QTest::newRow("display off: the codes kept")
        << steps({"init", "text:HELLO", "cmd:08"}) << "codes0" << "48 45 4C 4C 4F 20 20 20 20 20 20 20 20 20 20 20";
    QTest::newRow("cursor off") << hi << "cursor" << "off";
    QTest::newRow("underline cursor") << steps({"init", "cmd:0E"}) << "cursor" << "underline";
    QTest::newRow("blinking cursor") << steps({"init", "cmd:0D"}) << "cursor" << "blink";
    QTest::newRow("both") << steps({"init", "cmd:0F"}) << "cursor" << "underline+blink";
    QTest::newRow("display shifted left once") << steps({"init", "cmd:18"}) << "shift" << "1";
    // A line of the controller's memory is 40 characters long and the shift counts to the left.
    // One step to the right from 0 therefore wraps round to 39 and does not become -1.
    QTest::newRow("display shifted right once") << steps({"init", "cmd:1C"}) << "shift" << "39";
    QTest::newRow("entry mode increment") << hi << "entry" << "increment";
    QTest::newRow("entry mode decrement with shift") << steps({"init", "cmd:05"}) << "entry" << "decrement, shift";
    QTest::newRow("address counter in DDRAM") << hi << "ram" << "DDRAM";
    QTest::newRow("address counter in CGRAM") << steps({"init", "cmd:4B"}) << "ram" << "CGRAM";
    // Setting a CGRAM address is 0x40 plus the address, so 0x4B gives 0x0B. The address line has
    // no mark of which memory it means; the "ram" key tells that.
    QTest::newRow("CGRAM address in the old form") << steps({"init", "cmd:4B"}) << "address" << "0x0B";
    // A character of one's own has no Unicode equivalent, so the text shows a full block for it,
    // whatever its pattern. The codes line is where 01 can be told from other codes.
    QTest::newRow("a CGRAM character: a block") << steps({"init", "data:01"}) << "row0" << FULL_BLOCK + QString(15, ' ');
    QTest::newRow("a CGRAM character: its code")
        << steps({"init", "data:01", "data:FE"}) << "codes0" << "01 FE 20 20 20 20 20 20 20 20 20 20 20 20 20 20";
    QTest::newRow("register select raised with E") << steps({"init", "raw:4D,49,1D,19"}) << "setup-violations" << "1";
    // The bytes of the row above again. E rises in one byte and falls in the next, so it stays
    // high for a whole byte on the wire and the pulse is long enough, though the set-up is not.
    QTest::newRow("no strobe too short on the wire") << steps({"init", "raw:4D,49,1D,19"}) << "strobe-violations"
                                                     << "0";
    QTest::newRow("no message unanswered") << hi << "naks" << "0";
    // The total comes first, then the count for each address: two messages to 0x26 and one to 0x3F
    // make 3. An i2cset that gets no answer ends with an error, so "exit 0" gives the script the
    // status that the test asks for.
    QTest::newRow("messages to an address where nothing answers")
        << shell("lcd-steps init; i2cset -y 1 0x26 0x00; i2cset -y 1 0x3f 0x00; i2cset -y 1 0x26 0x01; exit 0")
        << "naks" << "3 (0x26: 2, 0x3F: 1)";
}

// The keys that follow the report's first lines: what the glass and the
// controller show, after a driver of one's own.
void tst_CiHarness::reportTellsTheControllersState()
{
    QFETCH(QStringList, command);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const TimedResult r = runHeadless(dir, {}, command);
    // Each driver here must succeed, also those that break the set-up time, since
    // --fail-on-violation is not given.
    QCOMPARE(r.status, 0);
    QCOMPARE(reportValue(readFile(dir.filePath("report")), key), value);
}

// The JSON report, read back with a JSON parser: the glass, the CGRAM
// patterns, a busy violation with all it tells, the address that did not
// answer.
void tst_CiHarness::jsonReportParsedBack()
{
    QTemporaryDir dir;
    // Pattern 1 gets two lines; then Clear and its character in one message.
    const TimedResult r = runVirtual(
        QStringList{"--headless", "--report", dir.filePath("report.json"), "--"}
        + shell("lcd-steps init cmd:48 data:1F data:11 wait:100 cmd:0E cmd:01 data:01; i2cset -y 1 0x26 0x00; exit 0"));
    QCOMPARE(r.status, 0);
    QJsonParseError error;
    // A text that does not parse gives an empty object, whose values are all empty or 0. The parse
    // error is therefore checked before any value is read.
    const QJsonObject report = QJsonDocument::fromJson(readFile(dir.filePath("report.json")), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);

    QCOMPARE(report["glass"].toString(), QString("16x2"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(report["rows"].toArray(), (QJsonArray{FULL_BLOCK + QString(15, ' '), BLANK_ROW}));
    QCOMPARE(report["codes"].toArray()[0].toArray()[0].toInt(), 1);
    QCOMPARE(report["codes"].toArray()[1].toArray().size(), 16);
    QCOMPARE(report["address"].toInt(), 1);
    QCOMPARE(report["ram"].toString(), QString("DDRAM"));
    QCOMPARE(report["display"].toBool(), true);
    QCOMPARE(report["backlight"].toBool(), true);
    // One character was written after the Clear, so the cursor stands in column 1, the same as the
    // address above. The underline comes from instruction 0x0E.
    QCOMPARE(report["cursor"].toObject(), (QJsonObject{{"mode", "underline"}, {"row", 0}, {"column", 1}}));
    QCOMPARE(report["shift"].toInt(), 0);
    QCOMPARE(report["entry"].toString(), QString("increment"));
    QCOMPARE(report["cgram"].toArray().size(), 8);
    QCOMPARE(report["cgram"].toArray()[1].toArray(), (QJsonArray{0x1F, 0x11, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(report["naks"].toArray(), (QJsonArray{QJsonObject{{"address", 0x26}, {"count", 1}}}));

    QCOMPARE(report["busy-violations"].toInt(), 1);
    QCOMPARE(report["strobe-violations"].toInt(), 0);
    QCOMPARE(report["setup-violations"].toInt(), 0);
    // With none left out, the list must be as long as the three counts together, here 1.
    QCOMPARE(report["violations-not-listed"].toInt(), 0);
    const QJsonArray violations = report["violations"].toArray();
    QCOMPARE(violations.size(), 1);
    const QJsonObject busy = violations[0].toObject();
    QCOMPARE(busy["operation"].toString(), QString("Write CGRAM character 1 (0x01) at 0x00"));
    QCOMPARE(busy["byte"].toInt(), 1);
    QCOMPARE(busy["rule"].toString(), QString("busy"));
    QCOMPARE(busy["kind"].toString(), QString("busy"));
    QCOMPARE(busy["nibble"].toString(), QString("high"));
    QCOMPARE(busy["busy-with"].toString(), QString("Clear display (0x01)"));
    QCOMPARE(busy["early-us"].toDouble(), 1250.0);
    QVERIFY(busy["time"].toDouble() > 0);
    // Both times are in seconds as doubles, so their difference carries a small error. Scaled to
    // microseconds and rounded it is exactly 1250 and must agree with early-us. qRound64 returns a
    // qint64, and QCOMPARE wants the same type on both sides.
    QCOMPARE(qRound64((busy["busy-until"].toDouble() - busy["time"].toDouble()) * 1e6), qint64(1250));
}

void tst_CiHarness::reportFormatByNameOrOption_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("json");
    // The ending .json chooses JSON and another ending gives text, but --report-format goes before
    // the name in both directions. The two rows with the option also cover its two spellings, a
    // separate value and one after '='.
    QTest::newRow("a .json file") << "report.json" << QStringList() << true;
    QTest::newRow("another file") << "report.txt" << QStringList() << false;
    QTest::newRow("another file, json asked for") << "report.txt" << QStringList{"--report-format", "json"} << true;
    QTest::newRow("a .json file, text asked for") << "report.json" << QStringList{"--report-format=text"} << false;
}

void tst_CiHarness::reportFormatByNameOrOption()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(bool, json);
    QTemporaryDir dir;
    const TimedResult r = runVirtual(QStringList{"--headless", "--report", dir.filePath(file)} + options
                                + QStringList{"--", LCD_STEPS, "init", "text:HI"});
    QCOMPARE(r.status, 0);
    const QByteArray report = readFile(dir.filePath(file));
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(report, &error);
    // The text report is no valid JSON, so the parser's verdict alone tells which format was
    // written. The row is then read in that format and must be the same 16 characters in both.
    QCOMPARE(error.error == QJsonParseError::NoError, json);
    QCOMPARE(json ? parsed.object()["rows"].toArray()[0].toString() : reportValue(report, "row0"),
             QString("HI").leftJustified(16));
}

void tst_CiHarness::screenshotShowsTheGlass_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("driver");
    QTest::addColumn<bool>("backlight");
    const QStringList h{"init", "text:H"};
    QTest::newRow("headless") << QStringList{"--headless"} << h << true;
    QTest::newRow("beside the window") << QStringList() << h << true;
    QTest::newRow("a program that ends with the backlight off")
        << QStringList{"--headless"} << h + QStringList{"backlight:off"} << false;
}

// --screenshot: the glass when the program ends, drawn as the window draws
// it at 6 pixels per dot pitch, 738 x 294 for a 16x2 module: the 'H' lit
// in its cell, the next cell dark, on a lit or dark backlight.
void tst_CiHarness::screenshotShowsTheGlass()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, driver);
    QFETCH(bool, backlight);
    QTemporaryDir dir;
    const QString png = dir.filePath("glass.png");
    const TimedResult r = runVirtual(options + QStringList{"--screenshot", png, "--"} + steps(driver));
    QCOMPARE(r.status, 0);
    QImage image;
    QVERIFY(image.load(png, "PNG"));
    QCOMPARE(image.size(), QSize(738, 294));

    // Where the widget puts each dot at that size.
    LcdWidget geometry;
    // This widget is never shown. Given a frame and the picture's size, it answers where each dot
    // lies, so the test holds no pixel positions of its own and follows a change in the widget's
    // layout.
    geometry.setFrame(LcdFrame());
    geometry.resize(image.size());
    const LcdWidget::Colours colours = LcdWidget::colours(backlight);
    const CharacterRom::Glyph h = CharacterRom::glyph('H');
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Each dot is sampled at its centre, away from edges where two colours may blend.
            const QPoint lit = geometry.dotRect(0, 0, y, x).center().toPoint();
            const QPoint next = geometry.dotRect(0, 1, y, x).center().toPoint();
            // A glyph line holds its 5 dots in the low bits, the leftmost in 0x10. A line of 0x11
            // lights x = 0 and x = 4, the two uprights of the H. The next cell is blank and the
            // cursor is off, so all its dots must be dark.
            QCOMPARE(image.pixelColor(lit), h[y] & (0x10 >> x) ? colours.dotOn : colours.dotOff);
            QCOMPARE(image.pixelColor(next), colours.dotOff);
        }
    }
    // The glass between the cells.
    const QPointF between = (geometry.dotRect(0, 0, 0, 4).center() + geometry.dotRect(0, 1, 0, 0).center()) / 2;
    QCOMPARE(image.pixelColor(between.toPoint()), colours.glass);
}

// --frames: each state that the glass held for 20 ms or more, so that a
// counter's steps can be told one from another.
void tst_CiHarness::framesOfACounter()
{
    QTemporaryDir dir;
    const TimedResult r = runVirtual({"--headless", "--frames", dir.filePath("frames"), "--", LCD_STEPS, "init",
                                 "count:4:100"});
    QCOMPARE(r.status, 0);
    QStringList counts;
    QVector<double> times;
    // The file holds one JSON object to a line, so each line is parsed alone. The newline at its
    // end leaves an empty last piece, which is skipped.
    for (const QByteArray &line : readFile(dir.filePath("frames")).split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonObject frame = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        for (const char *key : {"time", "rows", "display", "backlight", "cursor"})
            QVERIFY2(frame.contains(key), key);
        const QString row0 = frame["rows"].toArray()[0].toString();
        // States from before the counter's first text are checked for their keys but not counted.
        if (row0.startsWith("Count")) {
            counts << row0.trimmed();
            times << frame["time"].toDouble();
        }
    }
    // The list must match exactly: a step left out, a step listed twice or a half-written number
    // kept as a frame would fail here. It also makes sure that there are four times, so that the
    // loop below compares three pairs.
    QCOMPARE(counts, (QStringList{"Count: 0", "Count: 1", "Count: 2", "Count: 3"}));
    // Each shown from its own time on, at least the driver's 100 ms wait.
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] - times[i - 1] >= 0.1, qPrintable(QString::number(times[i] - times[i - 1])));
}

void tst_CiHarness::harnessCommandLineRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("a second module address")
        << QStringList{"--address", "0x27", "--address=0x3f"}
        << QByteArray("--address given twice, 0x27 and 0x3F: the virtual line has one display module");
    QTest::newRow("a timeout of no time") << QStringList{"--timeout", "0"}
                                          << QByteArray("bad timeout '0': give seconds, more than 0 and at most 2147483");
    QTest::newRow("a timeout that is no number")
        << QStringList{"--timeout", "soon"} << QByteArray("bad timeout 'soon': give seconds, more than 0 and at most 2147483");
    // --report is given here so that the format itself is what gets refused. Without it the
    // complaint of the next row would be expected.
    QTest::newRow("a report format not made") << QStringList{"--report", "r", "--report-format", "xml"}
                                              << QByteArray("bad report format 'xml': give text or json");
    QTest::newRow("a report format without a report")
        << QStringList{"--report-format", "json"} << QByteArray("option '--report-format' needs --report FILE");
    // A value that is empty after '=' is refused like a missing one, since no file could be
    // written under it.
    QTest::newRow("a screenshot without a file") << QStringList{"--screenshot="}
                                                 << QByteArray("option '--screenshot' needs a file name");
}

void tst_CiHarness::harnessCommandLineRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    // The bad options come first and a good command follows, so the options alone are the cause of
    // the refusal. An empty standard output shows that "echo ran" was not run.
    const TimedResult r = runVirtual(arguments + QStringList{"--headless", "--", "sh", "-c", "echo ran"});
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err, "lcd1602-virtual: " + message + "\nTry 'lcd1602-virtual --help' for more information.\n");
    QCOMPARE(r.status, 2);
}

// What a CI author looks up in --help: the statuses the run ends with, and
// what the virtual wire's speed promises.
void tst_CiHarness::helpNamesTheStatuses()
{
    const TimedResult r = runVirtual({"--help"});
    QCOMPARE(r.status, 0);
    // simplified() turns each run of blanks and line ends into one blank. The sentences below are
    // found wherever the help breaks its lines, and must themselves be written with single blanks.
    const QString help = QString::fromUtf8(r.out).simplified();
    for (const char *text : {"0 when --until ended the run and every check held",
                             "3 when --fail-on ended it, or when COMMAND succeeded but the display did not match "
                             "--expect FILE, or a timing violation came under --fail-on-violation",
                             "124 when --timeout ended the run",
                             "A PCF8574 is specified for 100 kHz: a driver that passes at 400 kHz here may still "
                             "fail on a real backpack"})
        QVERIFY2(help.contains(text), text);
}

// The full application object is needed because screenshotShowsTheGlass() makes a widget in this
// process.
QTEST_MAIN(tst_CiHarness)
#include "tst_ciharness.moc"
