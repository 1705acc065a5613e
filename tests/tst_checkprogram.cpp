// SPDX-License-Identifier: MIT
// lcd1602-check as a user runs it: on the virtual display, against a
// working module, a plain device, a backpack without a module, with R/W
// tied to ground, with a stuck data line, in the other wiring; and on a
// simulated bus of the test's own for the faults of the set-up (no line,
// a device file that cannot be opened or is missing). Each case asserts
// what the check prints, its exit status, and what the modelled module
// shows and went through: never a read cycle that fought the expander.
#include "emulation.h"
#include "programrun.h"
#include "sim/bus.h"

#include <QtTest>

#include <memory>

namespace {

const char COMMON[] = "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
const char DATA_LOW[] = "rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3";
const char CONTRAST_HINT[] = "if the glass shows nothing, turn the contrast potentiometer until the blocks of row 0 "
                             "just appear, then back a little.";
const char NO_READS[] = "answers but no controller answers reads: if the glass shows \"lcd1602-check\", the module's "
                        "R/W is tied to ground (writes work, and so does lcd1602-typing); otherwise there is no "
                        "module on the backpack, a broken ribbon or solder joint, or another wiring";

// What the check printed, line by line, and the virtual display's report,
// key by key.
struct CheckRun {
    int status = -1;
    QStringList out;
    QByteArray err;
    QMap<QString, QString> report;
};

CheckRun checkRun(const Result &r)
{
    return {r.status, QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts), r.err, {}};
}

// The check with `arguments`, on the virtual display made by `options`,
// headless, with the display's report.
CheckRun checkOnVirtualDisplay(const QStringList &options, const QStringList &arguments)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report");
    CheckRun r = checkRun(run(VIRTUAL_PROGRAM, QStringList{"--headless", "--report", report} + options
                                                   + QStringList{"--", CHECK_PROGRAM} + arguments));
    QFile f(report);
    if (f.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
            r.report[line.section(": ", 0, 0)] = line.section(": ", 1);
    return r;
}

// Whether `lines` holds each of `wanted` (the whole line), in that order.
bool inOrder(const QStringList &lines, const QStringList &wanted, QString *missing)
{
    int at = 0;
    for (const QString &w : wanted) {
        at = lines.indexOf(w, at);
        if (at < 0) {
            *missing = w;
            return false;
        }
        ++at;
    }
    return true;
}

// Whether the check said when it found the busy flag clear after Clear
// Display: set at the first read and clear at a later one, or (when the
// program was held up longer than the controller took) clear at the first.
// The times are the program's own, which the virtual wire does not keep to
// the microsecond, so only their form is asked for.
bool busyFlagTimed(const QStringList &lines)
{
    static const QRegularExpression busy(
        "^  busy flag: (set right after Clear Display, still at \\d+\\.\\d\\d ms, clear at \\d+\\.\\d\\d ms"
        "|already clear at the first read, \\d+\\.\\d\\d ms after Clear Display) "
        "\\(a controller at the datasheet's 270 kHz takes 1\\.52 ms\\)$");
    return !lines.filter(busy).isEmpty();
}

}  // namespace

class tst_CheckProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verdictOnTheVirtualDisplay_data();
    void verdictOnTheVirtualDisplay();
    void setUpFaults_data();
    void setUpFaults();
    void badCommandLine_data();
    void badCommandLine();
    void helpAndVersion();
};

void tst_CheckProgram::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_CheckProgram::verdictOnTheVirtualDisplay_data()
{
    QTest::addColumn<QStringList>("options");       // the virtual display's
    QTest::addColumn<QStringList>("arguments");     // the check's
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");         // printed, in this order
    QTest::addColumn<QString>("verdict");           // the last line
    QTest::addColumn<QString>("row0");              // what the glass shows afterwards
    QTest::addColumn<QString>("row1");

    const QString ok = QString("lcd1602-check OK").leftJustified(16);
    const QString blank(16, ' ');
    const QStringList working{
        "  address counter: 0x00, 0x01, 0x02, 0x03 after 0 to 3 characters: it steps",
        "  display RAM: the 24 pattern bytes in DDRAM and CGRAM read back as written",
    };

    QTest::newRow("working module at 0x27")
        << QStringList() << QStringList() << 0
        << QStringList{"Bus line 1: Virtual I2C adapter",
                       "  probing 0x20-0x27 and 0x38-0x3F on /dev/i2c-1 with one read each",
                       "  0x27 answers: a PCF8574's address (0x20 to 0x27)", "0x27 on /dev/i2c-1:",
                       QString("  bringing the display up in the wiring %1 and reading it back").arg(COMMON)}
                + working
                + QStringList{"  backlight: on P3 (0x08); it blinks 3 times now", "  the glass shows \"lcd1602-check OK\" now"}
        << QString("Verdict: the LCD1602 at 0x27 on /dev/i2c-1 works: it answers and holds what was written; ")
               + CONTRAST_HINT
        << ok << blank;
    QTest::newRow("working PCF8574A module at 0x3F")
        << QStringList{"--address", "0x3f"} << QStringList() << 0
        << QStringList{"  0x3F answers: a PCF8574A's address (0x38 to 0x3F)"} + working
        << QString("Verdict: the LCD1602 at 0x3F on /dev/i2c-1 works: it answers and holds what was written; ")
               + CONTRAST_HINT
        << ok << blank;
    QTest::newRow("a plain device answering 0xFF, the module out of reach")
        << QStringList{"--address", "0x50", "--device", "0x20"} << QStringList() << 1
        << QStringList{"  0x20 answers: a PCF8574's address (0x20 to 0x27)",
                       "  pins: written all low, they read 0xFF: a PCF8574 reads a pin written low as low, so this "
                       "is no PCF8574 and no LCD backpack"}
        << "Verdict: no LCD backpack found: the device at 0x20 on /dev/i2c-1 answers, but not as a PCF8574 does."
        << blank << blank;
    QTest::newRow("no module on the backpack")
        << QStringList{"--no-module"} << QStringList() << 1
        << QStringList{"  pins: each reads back as written, all low and all high: a PCF8574; no controller pulled "
                       "a line low in a read"}
        << QString("Verdict: the expander at 0x27 on /dev/i2c-1 %1 (lcd1602-check --all-wirings tries the other "
                   "one sold).").arg(NO_READS)
        << blank << blank;
    // The writes reach the module: the glass shows what the check wrote.
    QTest::newRow("R/W tied to ground")
        << QStringList{"--rw-grounded"} << QStringList() << 1
        << QStringList{"  \"lcd1602-check\" is written to the glass: if it shows, writes reach the module"}
        << QString("Verdict: the expander at 0x27 on /dev/i2c-1 %1 (lcd1602-check --all-wirings tries the other "
                   "one sold).").arg(NO_READS)
        << QString("lcd1602-check").leftJustified(16) << QString("writes only").leftJustified(16);
    QTest::newRow("DB5 stuck low")
        << QStringList{"--stuck-data", "DB5=0"} << QStringList() << 1
        << QStringList{"  pins: P5 (DB5) reads low though written high",
                       "  the controller is not tested while a line is stuck"}
        << "Verdict: the module at 0x27 on /dev/i2c-1 has DB5 stuck low (look for a solder bridge to ground or a "
           "damaged line at P5 of the expander and pin 12 of the module)."
        << blank << blank;
    QTest::newRow("DB6 stuck high")
        << QStringList{"--stuck-data", "DB6=1"} << QStringList() << 1
        << QStringList{"  pins: P6 (DB6) reads high though written low"}
        << "Verdict: the module at 0x27 on /dev/i2c-1 has DB6 stuck high (look for a solder bridge to the supply "
           "or a damaged line at P6 of the expander and pin 13 of the module)."
        << blank << blank;
    // Without --all-wirings the other wiring is named, and nothing is
    // driven in either: the glass stays blank.
    QTest::newRow("the other wiring, without --all-wirings")
        << QStringList{"--wiring", DATA_LOW} << QStringList() << 1
        << QStringList{QString("  pins: with all written high, P0 (DB4), P2 (DB6), P3 (DB7) read low: data lines "
                               "that the controller drives in a read, as the wiring %1 has them").arg(DATA_LOW),
                       "  the common wiring is not driven: its data pins would be held against the controller"}
        << QString("Verdict: the module at 0x27 on /dev/i2c-1 looks wired as %1, not as the common backpack: "
                   "lcd1602-check --all-wirings tests it in that wiring.").arg(DATA_LOW)
        << blank << blank;
    QTest::newRow("the other wiring, with --all-wirings")
        << QStringList{"--wiring", DATA_LOW} << QStringList{"--all-wirings"} << 0
        << QStringList{QString("  trying the wiring %1 (P0 DB4, P1 DB5, P2 DB6, P3 DB7, P4 E, P5 R/W, P6 RS, P7 "
                               "backlight) now").arg(DATA_LOW),
                       QString("  bringing the display up in the wiring %1 and reading it back").arg(DATA_LOW)}
                + working
                + QStringList{QString("  the wiring %1 reads back; set your program to it:").arg(DATA_LOW),
                              "    LCDd.conf, [hd44780] with ConnectionType=i2c: i2c_line_RS=0x40 i2c_line_RW=0x20 "
                              "i2c_line_EN=0x10 i2c_line_BL=0x80 i2c_line_D4=0x01 i2c_line_D5=0x02 "
                              "i2c_line_D6=0x04 i2c_line_D7=0x08",
                              QString("    lcd1602-virtual: --wiring %1").arg(DATA_LOW),
                              "  backlight: on P7 (0x80); it blinks 3 times now"}
        << QString("Verdict: the LCD1602 at 0x27 on /dev/i2c-1 works in the wiring %1: set your program to it (see "
                   "above); ").arg(DATA_LOW) + CONTRAST_HINT
        << ok << blank;
    QTest::newRow("no module, with --all-wirings: both driven, each said first")
        << QStringList{"--no-module"} << QStringList{"--all-wirings"} << 1
        << QStringList{QString("  bringing the display up in the wiring %1 and reading it back").arg(COMMON),
                       QString("  trying the wiring %1 (P0 DB4, P1 DB5, P2 DB6, P3 DB7, P4 E, P5 R/W, P6 RS, P7 "
                               "backlight) now").arg(DATA_LOW),
                       QString("  bringing the display up in the wiring %1 and reading it back").arg(DATA_LOW)}
        << QString("Verdict: the expander at 0x27 on /dev/i2c-1 %1 than those tried.").arg(NO_READS)
        << blank << blank;
    QTest::newRow("a line that is not there: ENOENT")
        << QStringList() << QStringList{"--line", "4"} << 1
        << QStringList{"  cannot open /dev/i2c-4: No such file or directory",
                       "  the device file appears once the i2c-dev module is loaded: sudo modprobe i2c-dev (on a "
                       "Raspberry Pi, enable I2C first with raspi-config, Interface Options)"}
        << "Verdict: /dev/i2c-4 cannot be opened (No such file or directory): the device file appears once the "
           "i2c-dev module is loaded: sudo modprobe i2c-dev (on a Raspberry Pi, enable I2C first with raspi-config, "
           "Interface Options)."
        << blank << blank;
}

// What the check says and ends with, what the glass shows afterwards, and
// that no read cycle of the check fought the expander over a line. Where
// the module works, the check said when it found the busy flag clear, and
// wrote nothing while the controller was busy.
void tst_CheckProgram::verdictOnTheVirtualDisplay()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(QString, verdict);
    QFETCH(QString, row0);
    QFETCH(QString, row1);

    const CheckRun r = checkOnVirtualDisplay(options, arguments);
    QCOMPARE(r.err, QByteArray());
    QString missing;
    QVERIFY2(inOrder(r.out, lines, &missing), qPrintable("lacks, or out of order: " + missing + "\n" + r.out.join('\n')));
    QCOMPARE(r.out.value(r.out.size() - 1), verdict);
    QCOMPARE(r.status, status);

    QCOMPARE(r.report.value("row0"), row0);
    QCOMPARE(r.report.value("row1"), row1);
    QCOMPARE(r.report.value("pin-conflicts"), QString("0"));
    if (status == 0) {
        QVERIFY2(busyFlagTimed(r.out), qPrintable(r.out.join('\n')));
        QCOMPARE(r.report.value("busy-violations"), QString("0"));
        QCOMPARE(r.report.value("display"), QString("on"));
    }
}

void tst_CheckProgram::setUpFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("verdict");

    const QString modprobe = "the device file appears once the i2c-dev module is loaded: sudo modprobe i2c-dev (on a "
                             "Raspberry Pi, enable I2C first with raspi-config, Interface Options)";
    const QString group = "the device file belongs to the group i2c: join it with sudo usermod -aG i2c \"$USER\", "
                          "then log out and in again";
    QTest::newRow("no line listed")
        << "no line" << QStringList{"No I2C bus line in /sys/class/i2c-dev/"}
        << "Verdict: no I2C bus line: load the i2c-dev module (sudo modprobe i2c-dev); on a Raspberry Pi, enable I2C "
           "first (raspi-config, Interface Options).";
    QTest::newRow("a listed line without its device file: ENOENT")
        << "no device file"
        << QStringList{"Bus line 1: Simulated I2C adapter", "  cannot open /dev/i2c-1: No such file or directory",
                       "  " + modprobe}
        << "Verdict: /dev/i2c-1 cannot be opened (No such file or directory): " + modprobe + ".";
    QTest::newRow("a device file the user may not open: EACCES")
        << "denied"
        << QStringList{"Bus line 1: Simulated I2C adapter", "  cannot open /dev/i2c-1: Permission denied",
                       "  " + group}
        << "Verdict: /dev/i2c-1 cannot be opened (Permission denied): " + group + ".";
}

// The faults that the virtual display does not make: on a bus of the
// test's own, the check runs as its child, without root's override of file
// modes (as a user outside the group i2c).
void tst_CheckProgram::setUpFaults()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(QString, verdict);

    sim::BusBuilder builder;
    builder.forChildProcesses();
    if (fault != "no line")
        builder.line(1).display(1, 0x27);
    if (fault == "no device file")
        builder.noDeviceFile(1);
    std::unique_ptr<sim::Bus> bus = builder.build();
    if (fault == "denied")
        bus->denyDeviceFile(1);

    const QProcessEnvironment env = onTestbed(QString::fromStdString(bus->rootDir()), PRELOAD_LIBRARY);
    const CheckRun r = checkRun(run("setpriv", {"--bounding-set=-dac_override,-dac_read_search",
                                                "--inh-caps=-dac_override,-dac_read_search", CHECK_PROGRAM},
                                    env));
    QCOMPARE(r.err, QByteArray());
    QString missing;
    QVERIFY2(inOrder(r.out, lines, &missing), qPrintable("lacks, or out of order: " + missing + "\n" + r.out.join('\n')));
    QCOMPARE(r.out.value(r.out.size() - 1), verdict);
    QCOMPARE(r.status, 1);
}

void tst_CheckProgram::badCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown option") << QStringList{"--wiring"} << "unknown option '--wiring'";
    QTest::newRow("an argument") << QStringList{"1"} << "unexpected argument '1': lcd1602-check takes options only";
    QTest::newRow("line without a number") << QStringList{"--line"} << "option '--line' needs a value";
    QTest::newRow("line that is no number") << QStringList{"--line", "i2c-1"}
                                            << "bad bus line number 'i2c-1' for --line: give 0 or more, as 1 for "
                                               "/dev/i2c-1";
    QTest::newRow("reserved address") << QStringList{"--address", "0x78"}
                                      << "address '0x78' in --address is out of range: give 0x03 to 0x77";
    QTest::newRow("octal-looking address") << QStringList{"--address=047"}
                                           << "bad address '047' for --address: give it hexadecimal (0x27) or "
                                              "decimal (39)";
    QTest::newRow("range backwards") << QStringList{"--addresses", "0x3f-0x38"}
                                     << "address range '0x3f-0x38' for --addresses runs backwards: FIRST is above LAST";
    QTest::newRow("address and range") << QStringList{"--address", "0x27", "--addresses", "0x38-0x3f"}
                                       << "give --address or --addresses once";
}

// A bad command line is one line on standard error and status 2, before
// any bus is touched.
void tst_CheckProgram::badCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CheckRun r = checkRun(run(CHECK_PROGRAM, arguments));
    QCOMPARE(QString::fromLocal8Bit(r.err), "lcd1602-check: " + error + "; see 'lcd1602-check --help'\n");
    QCOMPARE(r.out, QStringList());
    QCOMPARE(r.status, 2);
}

void tst_CheckProgram::helpAndVersion()
{
    const CheckRun help = checkRun(run(CHECK_PROGRAM, {"--help"}));
    QCOMPARE(help.status, 0);
    QCOMPARE(help.out.value(0),
             QString("Usage: lcd1602-check [--line N] [--address ADDR | --addresses FIRST-LAST] [--all-wirings]"));
    for (const char *option : {"  --line N ", "  --address ADDR ", "  --addresses FIRST-LAST ", "  --all-wirings ",
                               "  -h, --help ", "      --version "})
        QVERIFY2(!help.out.filter(QRegularExpression("^" + QRegularExpression::escape(option))).isEmpty(), option);
    const CheckRun version = checkRun(run(CHECK_PROGRAM, {"--version"}));
    QCOMPARE(version.out, QStringList{"lcd1602-check " PROJECT_VERSION});
    QCOMPARE(version.status, 0);
}

QTEST_GUILESS_MAIN(tst_CheckProgram)
#include "tst_checkprogram.moc"
