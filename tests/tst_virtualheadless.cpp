// SPDX-License-Identifier: MIT
// lcd1602-virtual --headless as a test script runs it: no display server
// needed, the report written whatever the program's status, the log of
// the decoded instructions, a report row for each row of the glass and
// the cells as the module's ROM shows them; and a report or log that
// cannot be written, before the program starts or while it runs, said
// and ending the run with a status of its own.
#include "emulation.h"
#include "virtualrun.h"

#include "lcd/hex.h"

#include <QtTest>

namespace {

// One byte to the controller as the backpack takes it in 4-bit mode: each
// nibble as data, data with E high, data again, the backlight on; and an
// i2cset call that writes such bytes in one I2C block write.
QStringList expanderBytes(int value, bool rs, bool highNibbleOnly = false)
{
    QStringList bytes;
    for (int nibble : {value & 0xF0, (value << 4) & 0xF0}) {
        const int pins = nibble | 0x08 | (rs ? 0x01 : 0);
        for (int p : {pins, pins | 0x04, pins})
            bytes << "0x" + QString::number(p, 16);
        if (highNibbleOnly)
            break;
    }
    return bytes;
}

QString i2cset(const QStringList &bytes)
{
    return "i2cset -y 1 0x27 " + bytes.join(' ') + " i";
}

// A shell command that brings the display up with i2cset (4-bit, two
// lines, display on, cleared) and writes each text at its DDRAM address.
QString cellWriter(const QVector<QPair<int, QByteArray>> &cells)
{
    QStringList steps;
    for (int high : {0x30, 0x30, 0x30, 0x20})
        steps << i2cset(expanderBytes(high, false, true)) << "sleep 0.005";
    for (int instruction : {0x28, 0x0C, 0x01, 0x06})
        steps << i2cset(expanderBytes(instruction, false)) << "sleep 0.002";
    for (const auto &[address, text] : cells) {
        steps << i2cset(expanderBytes(0x80 | address, false));
        for (char c : text)
            steps << i2cset(expanderBytes(uint8_t(c), true));
    }
    return steps.join(" && ");
}

}  // namespace

class tst_VirtualHeadless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headlessNeedsNoDisplay();
    void headlessReportWhateverTheExitStatus();
    void logFileHasTheDecodedInstructions();
    void reportHasARowForEachRowOfTheGlass_data();
    void reportHasARowForEachRowOfTheGlass();
    void characterRomNamesTheCells_data();
    void characterRomNamesTheCells();
    void reportThatCannotBeWritten_data();
    void reportThatCannotBeWritten();
    void reportOrLogThatFailsWhileRunning_data();
    void reportOrLogThatFailsWhileRunning();
};

void tst_VirtualHeadless::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_VirtualHeadless::headlessNeedsNoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QTemporaryDir dir;
    Result r = run(VIRTUAL_PROGRAM, {"--headless", "--report", dir.filePath("r"), "--", "true"}, env);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QFile f(dir.filePath("r"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(leadingLines(f.readAll()), report("", 0x00, false, 0));
}

void tst_VirtualHeadless::headlessReportWhateverTheExitStatus()
{
    Result r;
    QCOMPARE(headlessReport({}, {"sh", "-c", "i2cset -y 1 0x27 0x0C && exit 3"}, &r), report("", 0x00, false, 0));
    QCOMPARE(r.status, 3);
}

void tst_VirtualHeadless::logFileHasTheDecodedInstructions()
{
    QTemporaryDir dir;
    Result r = runVirtual({"--headless", "--log", dir.filePath("log"), "--", HELLO_WRITE});
    QCOMPARE(r.status, 0);
    QCOMPARE(logLines(dir.filePath("log")), (QStringList{
                        "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)",
                        "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)",
                        "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)",
                        "Function set: 4-bit, 2 lines, 5x10 dots (0x2F)",
                        "Function set: 4-bit, 2 lines, 5x8 dots (0x28)",
                        "Display on, cursor off, blink off (0x0C)",
                        "Clear display (0x01)",
                        "Entry mode: increment, no shift (0x06)",
                        "Write 'H' (0x48) at 0x00",
                        "Write 'E' (0x45) at 0x01",
                        "Write 'L' (0x4C) at 0x02",
                        "Write 'L' (0x4C) at 0x03",
                        "Write 'O' (0x4F) at 0x04",
                    }));
}

void tst_VirtualHeadless::reportHasARowForEachRowOfTheGlass_data()
{
    // "R0" to "R3" written at 0x00, 0x40, 0x00 + COLS and 0x40 + COLS, ">"
    // in the last cell of row 0; the rows of the report.
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("address");
    auto row = [](const char *text, int columns) { return QString(text).leftJustified(columns); };
    QTest::newRow("16x1") << "16x1" << QStringList{row("R0             >", 16)} << 0x52;
    QTest::newRow("16x2: rows 2 and 3 stay out of sight")
        << "16x2" << QStringList{row("R0             >", 16), row("R1", 16)} << 0x52;
    QTest::newRow("16x4") << "16x4" << QStringList{row("R0             >", 16), row("R1", 16), row("R2", 16), row("R3", 16)}
                          << 0x52;
    QTest::newRow("20x2") << "20x2" << QStringList{row("R0                 >", 20), row("R1", 20)} << 0x56;
    QTest::newRow("20x4") << "20x4" << QStringList{row("R0                 >", 20), row("R1", 20), row("R2", 20), row("R3", 20)}
                          << 0x56;
    QTest::newRow("40x2: 0x28 and 0x68 hold no cell")
        << "40x2" << QStringList{row("R0                                     >", 40), row("R1", 40)} << 0x6A;
}

void tst_VirtualHeadless::reportHasARowForEachRowOfTheGlass()
{
    QFETCH(QString, size);
    QFETCH(QStringList, rows);
    QFETCH(int, address);
    const int columns = size.section('x', 0, 0).toInt();
    const QString writer = cellWriter({{0x00, "R0"}, {columns - 1, ">"}, {0x40, "R1"}, {columns, "R2"}, {0x40 + columns, "R3"}});
    Result r;
    const QByteArray shown = headlessReport({"--size", size}, {"sh", "-c", writer}, &r);
    QCOMPARE(r.status, 0);
    QString expected;
    for (int i = 0; i < rows.size(); ++i)
        expected += QString("row%1: %2\n").arg(i).arg(rows[i]);
    expected += QString("address: 0x%1\ndisplay: on\nbusy-violations: 0\n").arg(QString::fromStdString(lcd::hex(address)));
    QCOMPARE(QString::fromUtf8(shown), expected);
}

void tst_VirtualHeadless::characterRomNamesTheCells_data()
{
    // Codes 0xC4, 0x5C, 0x7E and 0x10 written at 0x00 to 0x03.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("row0");
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("A00 by default") << QStringList() << "\uFF84\u00A5\u2192\u2588"
                                    << QStringList{"Write '\uFF84' (0xC4) at 0x00", "Write '\u00A5' (0x5C) at 0x01",
                                                   "Write '\u2192' (0x7E) at 0x02", "Write undefined code (0x10) at 0x03"};
    QTest::newRow("A02") << QStringList{"--rom", "A02"} << "\u00C4\\~\u25B6"
                         << QStringList{"Write '\u00C4' (0xC4) at 0x00", "Write '\\' (0x5C) at 0x01",
                                        "Write '~' (0x7E) at 0x02", "Write '\u25B6' (0x10) at 0x03"};
    QTest::newRow("A02 on 20x4, in lower case") << QStringList{"--rom=a02", "--size=20x4"} << "\u00C4\\~\u25B6"
                         << QStringList{"Write '\u00C4' (0xC4) at 0x00", "Write '\\' (0x5C) at 0x01",
                                        "Write '~' (0x7E) at 0x02", "Write '\u25B6' (0x10) at 0x03"};
}

// The report and the log show the cells as the module's ROM shows them.
void tst_VirtualHeadless::characterRomNamesTheCells()
{
    QFETCH(QStringList, options);
    QFETCH(QString, row0);
    QFETCH(QStringList, writes);
    QTemporaryDir dir;
    Result r;
    const QByteArray shown = headlessReport(options + QStringList{"--log", dir.filePath("log")},
                                            {"sh", "-c", cellWriter({{0x00, "\xC4\x5C\x7E\x10"}})}, &r);
    QCOMPARE(r.status, 0);
    const int columns = options.contains("--size=20x4") ? 20 : 16;
    QCOMPARE(QString::fromUtf8(shown).section('\n', 0, 0), "row0: " + row0.leftJustified(columns));
    const QStringList lines = logLines(dir.filePath("log"));
    QCOMPARE(lines.mid(lines.size() - 4), writes);
}

void tst_VirtualHeadless::reportThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("what");
    QTest::newRow("report") << "--report" << "report";
    QTest::newRow("log") << "--log" << "log";
}

// Known before the program starts, which then does not run.
void tst_VirtualHeadless::reportThatCannotBeWritten()
{
    QFETCH(QString, option);
    QFETCH(QString, what);
    Result r = runVirtual({"--headless", option, "/no/such/dir/file", "--", "sh", "-c", "echo ran"});
    QCOMPARE(r.err, QString("lcd1602-virtual: cannot write the %1 /no/such/dir/file: No such file or directory\n")
                        .arg(what).toLocal8Bit());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.status, 1);
}

void tst_VirtualHeadless::reportOrLogThatFailsWhileRunning_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("status");
    const QByteArray full = "lcd1602-virtual: cannot write the %1 /dev/full: No space left on device\n";
    QTest::newRow("report on a full device") << "--report" << QStringList{HELLO_WRITE}
                                             << QByteArray(full).replace("%1", "report") << 1;
    QTest::newRow("log on a full device, said once") << "--log" << QStringList{HELLO_WRITE}
                                                     << QByteArray(full).replace("%1", "log") << 1;
    QTest::newRow("report on a full device, the program's failure kept")
        << "--report" << QStringList{"sh", "-c", "i2cset -y 1 0x27 0x08; exit 3"}
        << QByteArray(full).replace("%1", "report") << 3;
}

// A report or log that cannot be written is said, naming the file, and
// the display does not end with success.
void tst_VirtualHeadless::reportOrLogThatFailsWhileRunning()
{
    QFETCH(QString, option);
    QFETCH(QStringList, command);
    QFETCH(QByteArray, message);
    QFETCH(int, status);
    Result r = runVirtual(QStringList{"--headless", option, "/dev/full", "--"} + command);
    QCOMPARE(r.err, message);
    QCOMPARE(r.status, status);
}

QTEST_GUILESS_MAIN(tst_VirtualHeadless)
#include "tst_virtualheadless.moc"
