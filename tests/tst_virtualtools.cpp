// SPDX-License-Identifier: MIT
// Programs on lcd1602-virtual as their users run them, headless: the
// typing tool's own start-up on an X server, i2c-tools, Python's smbus2,
// the README's C drivers (write() alone, and polling the busy flag), a
// driver's wait after Clear Display judged by the wire, i2c-dev calls that
// the kernel refuses or cuts, and a forked client sharing its descriptor.
#include "emulation.h"
#include "virtualrun.h"
#include "xdotooluser.h"

#include <QtTest>

#include <algorithm>

class tst_VirtualTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headlessReportOfTheToolsStartUp_data();
    void headlessReportOfTheToolsStartUp();
    void i2cdetectListsTheModule_data();
    void i2cdetectListsTheModule();
    void i2csetAndI2cgetReachTheExpander();
    void pythonWithSmbus2DrivesTheDisplay();
    void wireReliantDriverJudgedByBusSpeed_data();
    void wireReliantDriverJudgedByBusSpeed();
    void busyFlagPollingDriverReadsTheRowBack_data();
    void busyFlagPollingDriverReadsTheRowBack();
    void waitAfterClearJudgedAsOnARealBus_data();
    void waitAfterClearJudgedAsOnARealBus();
    void callsAnsweredAsTheKernelDoes_data();
    void callsAnsweredAsTheKernelDoes();
    void forkedClientSharesItsDescriptor_data();
    void forkedClientSharesItsDescriptor();
};

void tst_VirtualTools::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_VirtualTools::headlessReportOfTheToolsStartUp_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QStringList>("display");   // the virtual display's options for the module
    QTest::addColumn<QStringList>("tool");      // the typing tool's options
    QTest::newRow("100 kHz") << "100000" << QStringList() << QStringList();
    QTest::newRow("400 kHz") << "400000" << QStringList() << QStringList();
    QTest::newRow("1 MHz") << "1000000" << QStringList() << QStringList();
    // A PCF8574A backpack, found where the tool is told to probe.
    QTest::newRow("PCF8574A at 0x3f, probed with --addresses 0x38-0x3f")
        << "100000" << QStringList{"--address", "0x3f"} << QStringList{"--addresses", "0x38-0x3f"};
}

// The typing tool on an X server, its selection made with the keyboard and
// the mouse, under a headless virtual display: the splash in the middle of
// row 0, the display on, and its own waits enough at every bus speed.
void tst_VirtualTools::headlessReportOfTheToolsStartUp()
{
    QFETCH(QString, speed);
    QFETCH(QStringList, display);
    QFETCH(QStringList, tool);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run under tests/with-xvfb)");
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");       // the tool's windows on the X server
    p.setProcessEnvironment(env);
    p.start(VIRTUAL_PROGRAM, QStringList{"--headless", "--bus-speed", speed, "--report", dir.filePath("report")}
                                 + display + QStringList{"--", TYPING_PROGRAM} + tool);
    QVERIFY(p.waitForStarted());

    // Selection dialog: the first bus line, Select, the module from the
    // keyboard once the probe has listed it, Select again; then Exit.
    QVERIFY(pickTheLastDeviceThenExit());

    QCOMPARE(finish(p, 30000).status, 0);
    QFile f(dir.filePath("report"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(leadingLines(f.readAll()), report("      RDY", 0x09, true, 0));
}

void tst_VirtualTools::i2cdetectListsTheModule_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("row");               // the row of i2cdetect's table that lists them
    QTest::addColumn<QStringList>("cells");         // its 16 cells
    QStringList none;
    for (int i = 0; i < 16; ++i)
        none << "--";
    QStringList at7 = none, at0and7 = none;
    at7[7] = "27";
    at0and7[0] = "20";
    at0and7[7] = "27";
    QTest::newRow("the module at 0x27") << QStringList() << "1" << "20:" << at7;
    QTest::newRow("another device at 0x20, line 3") << QStringList{"--line", "3", "--device", "0x20"} << "3" << "20:"
                                                    << at0and7;
}

void tst_VirtualTools::i2cdetectListsTheModule()
{
    QFETCH(QStringList, options);
    QFETCH(QString, line);
    QFETCH(QString, row);
    QFETCH(QStringList, cells);
    Result r = runVirtual(QStringList{"--headless"} + options + QStringList{"--", "i2cdetect", "-y", line});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.err, QByteArray());
    const QStringList lines = QString::fromLocal8Bit(r.out).split('\n');
    QCOMPARE(lines.value(0).simplified(), QString("0 1 2 3 4 5 6 7 8 9 a b c d e f"));
    int found = 0;
    for (const QString &l : lines.mid(1)) {
        if (l.isEmpty())
            continue;
        const QStringList fields = l.simplified().split(' ');
        if (fields[0] == row) {
            QCOMPARE(fields.mid(1), cells);
            ++found;
        } else {
            for (const QString &cell : fields.mid(1))
                QCOMPARE(cell, QString("--"));
        }
    }
    QCOMPARE(found, 1);
}

void tst_VirtualTools::i2csetAndI2cgetReachTheExpander()
{
    Result r;
    // 0x0C: backlight and E high; E falls with 0x08, an instruction of high
    // nibble 0 with DB0 to DB3 held high: 0x0F, the display on.
    QByteArray shown = headlessReport({}, {"sh", "-c", "i2cset -y 1 0x27 0x0C && i2cget -y 1 0x27 && "
                                                       "i2cset -y 1 0x27 0x08 && i2cget -y 1 0x27 0x5A"}, &r);
    QCOMPARE(r.out, QByteArray("0x0c\n0x5a\n"));
    QCOMPARE(r.status, 0);
    QCOMPARE(shown, report("", 0x00, true, 0));
}

void tst_VirtualTools::pythonWithSmbus2DrivesTheDisplay()
{
    Result r;
    QCOMPARE(headlessReport({}, {HELLO_SMBUS2}, &r), report("HI SMBUS2", 0x09, true, 0));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

void tst_VirtualTools::wireReliantDriverJudgedByBusSpeed_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("tooFast");
    QTest::newRow("100 kHz") << "100000" << false;
    QTest::newRow("400 kHz") << "400000" << false;
    QTest::newRow("1 MHz") << "1000000" << true;
}

// The README's C example writes whole messages and waits only for the
// bytes on the wire: right at 100 and 400 kHz, too fast at 1 MHz.
void tst_VirtualTools::wireReliantDriverJudgedByBusSpeed()
{
    QFETCH(QString, speed);
    QFETCH(bool, tooFast);
    Result r;
    QTemporaryDir dir;
    const QByteArray shown = headlessReport({"--bus-speed", speed, "--log", dir.filePath("log")}, {HELLO_WRITE}, &r);
    QCOMPARE(r.status, 0);
    const QByteArray hello = report("HELLO", 0x05, true, 0);
    QVERIFY(shown.startsWith(hello.left(hello.indexOf("busy-violations: "))));
    const int busy = shown.mid(shown.indexOf("busy-violations: ") + 17).split('\n').first().toInt();
    // At 1 MHz, 27 us between one latch and the next within a message: the
    // 4-bit switch after the third 8-bit Function Set, Display Control and
    // Clear after the Function Set, and the five characters after Entry
    // Mode. Between messages the driver's own waits are enough.
    QCOMPARE(busy, tooFast ? 8 : 0);
    // The log marks each of them, and nothing else.
    const QStringList lines = logLines(dir.filePath("log"));
    QCOMPARE(lines.filter("  <- sent while the controller was busy").size(), busy);
    QCOMPARE(lines.filter("<-").size(), busy);
}

void tst_VirtualTools::busyFlagPollingDriverReadsTheRowBack_data()
{
    QTest::addColumn<QString>("speed");
    QTest::newRow("100 kHz") << "100000";
    QTest::newRow("1 MHz") << "1000000";
}

// The polling example sleeps only where the busy flag cannot be read yet:
// it waits for the flag after every instruction and character, then reads
// its text back from the display RAM. Right at every speed.
void tst_VirtualTools::busyFlagPollingDriverReadsTheRowBack()
{
    QFETCH(QString, speed);
    Result r;
    QTemporaryDir dir;
    const QByteArray shown = headlessReport({"--bus-speed", speed, "--log", dir.filePath("log")}, {HELLO_POLL}, &r);
    QCOMPARE(r.out, QByteArray("HELLO\n"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(shown, report("HELLO", 0x05, true, 0));
    const QStringList lines = logLines(dir.filePath("log"));
    QCOMPARE(lines.filter(QRegularExpression("^Read '")),
             (QStringList{"Read 'H' (0x48) from DDRAM 0x00", "Read 'E' (0x45) from DDRAM 0x01",
                          "Read 'L' (0x4C) from DDRAM 0x02", "Read 'L' (0x4C) from DDRAM 0x03",
                          "Read 'O' (0x4F) from DDRAM 0x04"}));
    // A poll after each of the 4-bit switch, four instructions, five
    // characters, the return to 0x00 and five reads; one more per busy answer.
    const QStringList polls = lines.filter(QRegularExpression("^Read busy flag: (not )?busy, address 0x[0-9A-F]{2}$"));
    QVERIFY2(polls.filter("not busy").size() == 16, qPrintable(polls.join('|')));
    QCOMPARE(lines.filter("<-"), QStringList());
}

void tst_VirtualTools::waitAfterClearJudgedAsOnARealBus_data()
{
    QTest::addColumn<QString>("calls");     // write(), or SMBus Send Byte for each expander byte
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("gap");       // the time from Clear Display's latch to the next, about, in us
    QTest::newRow("write(), 100 kHz, 70 us short") << "write" << "100000" << "1450";
    QTest::newRow("write(), 100 kHz, 70 us to spare") << "write" << "100000" << "1590";
    QTest::newRow("write(), 400 kHz, 70 us short") << "write" << "400000" << "1450";
    QTest::newRow("write(), 400 kHz, 70 us to spare") << "write" << "400000" << "1590";
    QTest::newRow("SMBus, 400 kHz, 70 us short") << "smbus" << "400000" << "1450";
    QTest::newRow("SMBus, 400 kHz, 70 us to spare") << "smbus" << "400000" << "1590";
    QTest::newRow("SMBus, 3.4 MHz, no wait") << "smbus" << "3400000" << "0";
}

// A driver that waits too little or just enough after Clear Display (1.52
// ms) is judged as a real bus would judge it: from the gap that its own
// calls and the times between them give on a wire of that speed, which it
// measures itself, whatever the emulation's round trips cost. A run whose
// gap the machine's load brought close to 1.52 ms says nothing either way
// and is tried again.
void tst_VirtualTools::waitAfterClearJudgedAsOnARealBus()
{
    QFETCH(QString, calls);
    QFETCH(QString, speed);
    QFETCH(QString, gap);
    constexpr qint64 CLEAR_DISPLAY_NS = 1520000, TOO_CLOSE_NS = 15000;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Result r;
        const QByteArray shown = headlessReport({"--bus-speed", speed}, {CLEAR_WAIT, calls, speed, gap}, &r);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY2(r.out.startsWith("gap "), r.out.constData());
        const qint64 measured = r.out.mid(4).trimmed().toLongLong();
        if (qAbs(measured - CLEAR_DISPLAY_NS) < TOO_CLOSE_NS)
            continue;
        QCOMPARE(shown, report("A", 0x01, true, measured < CLEAR_DISPLAY_NS ? 1 : 0));
        return;
    }
    QSKIP("the machine's load kept the gap within 15 us of 1.52 ms in five runs");
}

void tst_VirtualTools::callsAnsweredAsTheKernelDoes_data()
{
    QTest::addColumn<QStringList>("steps");     // i2c-calls' steps on /dev/i2c-1
    QTest::addColumn<QByteArray>("results");
    QTest::newRow("write() of 2^40 bytes from 8 KB: 8192 go")
        << QStringList{"select:0x27", "write-huge"} << QByteArray("select 0\nwrite-huge 8192\n");
    QTest::newRow("read() of 2^40 bytes into 8 KB: 8192 come")
        << QStringList{"select:0x27", "read-huge"} << QByteArray("select 0\nread-huge 8192\n");
    QTest::newRow("write() from a bad pointer: nothing goes, the pins stay")
        << QStringList{"select:0x27", "write:08", "write-bad", "pins"}
        << QByteArray("select 0\nwrite 1\nwrite-bad EFAULT\npins 0x08\n");
    QTest::newRow("I2C_RDWR from a bad pointer: nothing goes, the pins stay")
        << QStringList{"select:0x27", "write:08", "rdwr-bad", "pins"}
        << QByteArray("select 0\nwrite 1\nrdwr-bad EFAULT\npins 0x08\n");
    QTest::newRow("SMBus write from a bad pointer: nothing goes, the pins stay")
        << QStringList{"select:0x27", "write:08", "smbus-bad", "pins"}
        << QByteArray("select 0\nwrite 1\nsmbus-bad EFAULT\npins 0x08\n");
    QTest::newRow("read() into a bad pointer: EFAULT")
        << QStringList{"select:0x27", "read-bad"} << QByteArray("select 0\nread-bad EFAULT\n");
    QTest::newRow("0-byte write() and read(), into a null pointer: the address alone")
        << QStringList{"select:0x27", "write-empty", "read-empty"}
        << QByteArray("select 0\nwrite-empty 0\nread-empty 0\n");
    QTest::newRow("0-byte write() and read() where nothing answers: ENXIO")
        << QStringList{"select:0x50", "write-empty", "read-empty"}
        << QByteArray("select 0\nwrite-empty ENXIO\nread-empty ENXIO\n");
    QTest::newRow("garbage on the display's socket for the preload: refused, the bus goes on")
        << QStringList{"preload-garbage", "select:0x27", "write:08", "pins"}
        << QByteArray("preload-garbage EPROTO\nselect 0\nwrite 1\npins 0x08\n");
}

// What the kernel's i2c-dev answers, from calls that umockdev alone would
// let crash the display, or turn into bytes that the program never sent.
// The display goes on, says nothing on the terminal, and reports.
void tst_VirtualTools::callsAnsweredAsTheKernelDoes()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, results);
    Result r;
    const QByteArray shown = headlessReport({"--bus-speed", "3400000"}, QStringList{I2C_CALLS} + steps, &r);
    QCOMPARE(r.out, results);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(shown, report("", 0x00, false, 0));
}

void tst_VirtualTools::forkedClientSharesItsDescriptor_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("row0");      // the characters it must hold, in any order
    QTest::addColumn<QString>("row1");      // a pattern
    QTest::newRow("parent and child writing at the same time") << "together" << "PPPPPPPPCCCCCCCC" << "^ {16}$";
    QTest::newRow("child killed while writing") << "child-killed" << "CCCCCCCCCCCCCCCC" << "^PARENT[C ]{10}$";
}

// Parent and child of a fork write through the descriptor they share, each
// to the address the file selected before the fork: every character whole,
// none lost, and the child's end, in a call or between calls, changes
// nothing for the parent.
void tst_VirtualTools::forkedClientSharesItsDescriptor()
{
    QFETCH(QString, mode);
    QFETCH(QString, row0);
    QFETCH(QString, row1);
    Result r;
    const QByteArray shown = headlessReport({}, {SHARED_DESCRIPTOR, mode}, &r);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    const QStringList lines = QString::fromUtf8(shown).split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[0].startsWith("row0: "), qPrintable(lines[0]));
    QString chars = lines[0].mid(6), expected = row0;
    std::sort(chars.begin(), chars.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(chars, expected);
    QVERIFY2(QRegularExpression(row1).match(lines[1].mid(6)).hasMatch(), qPrintable(lines[1]));
    QCOMPARE(lines[3], QString("display: on"));
    QCOMPARE(lines[4], QString("busy-violations: 0"));
}

QTEST_GUILESS_MAIN(tst_VirtualTools)
#include "tst_virtualtools.moc"
