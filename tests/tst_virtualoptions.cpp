// SPDX-License-Identifier: MIT
// lcd1602-virtual's command line: read in-process, each option's value
// and each refusal; the display's address and the other devices' by the
// bus module's one rule, the display's address given once, the backpack;
// and what only the built program shows, its help, its version and the
// status it ends with for a command line it refuses.
#include "emulation.h"
#include "backpackoptions.h"
#include "options.h"
#include "virtualrun.h"

#include "lcd/hex.h"

#include <QtTest>

Q_DECLARE_METATYPE(sim::Backpack)

namespace {

// The value of one of the command line's settings, by its option's name,
// as text: "0x3F 0x21" for the devices, "yes" for a flag that is set.
QString setting(const Options &o, const QString &name)
{
    auto yes = [](bool set) { return QString(set ? "yes" : "no"); };
    if (name == "--line")
        return QString::number(o.line);
    if (name == "--address")
        return "0x" + QString::fromStdString(lcd::hex(o.address));
    if (name == "--device") {
        QStringList devices;
        for (int d : o.devices) {
            const auto read = o.deviceReads.find(d);
            devices << "0x" + QString::fromStdString(lcd::hex(d))
                    + (read == o.deviceReads.end() ? "" : "=0x" + QString::fromStdString(lcd::hex(read->second)));
        }
        return devices.join(' ');
    }
    if (name == "--bus-fault")
        return o.busFault == Options::BusFault::Timeout ? "timeout"
               : o.busFault == Options::BusFault::Io    ? "io"
               : o.busFault == Options::BusFault::SdaLow ? "sda-low"
                                                          : "none";
    if (name == "--bus-speed")
        return QString::number(o.busSpeed);
    if (name == "--size")
        return QString("%1x%2").arg(o.glass.columns).arg(o.glass.rows);
    if (name == "--rom")
        return o.rom == sim::RomCode::A02 ? "A02" : "A00";
    if (name == "--report")
        return o.reportFile + (o.jsonReport() ? " as JSON" : " as text");
    if (name == "--log")
        return o.logFile;
    if (name == "--timeout")
        return QString("%1 ms").arg(o.timeoutMs);
    if (name == "--isolation")
        return o.isolation == Options::Isolation::Auto       ? "auto"
               : o.isolation == Options::Isolation::Required ? "required"
                                                              : "off";
    if (name == "--headless")
        return yes(o.headless);
    if (name == "--fail-on-violation")
        return yes(o.failOnViolation);
    if (name == "--help")
        return yes(o.help);
    if (name == "--version")
        return yes(o.version);
    if (name == "--")
        return o.command.join(' ');
    return "<no such option>";
}

}  // namespace

class tst_VirtualOptions : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void backpack_data();
    void backpack();
    void backpackInWords_data();
    void backpackInWords();
    void settingsTaken_data();
    void settingsTaken();
    void badCommandLine_data();
    void badCommandLine();
    void refusedCommandLineEndsWithStatus2();
    void helpListsTheOptions();
    void versionNamesTheRelease_data();
    void versionNamesTheRelease();
};

void tst_VirtualOptions::addresses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("address");
    QTest::addColumn<QList<int>>("devices");
    QTest::addColumn<QString>("error");

    const QList<int> none;
    QTest::newRow("default") << QStringList() << 0x27 << none << "";
    QTest::newRow("hexadecimal and decimal") << QStringList{"--address", "0x3f", "--device=32"} << 0x3F
                                             << QList<int>{0x20} << "";
    QTest::newRow("blanks around, as for --addresses") << QStringList{"--address", " 0x3f ", "--device", "\t33"}
                                                       << 0x3F << QList<int>{0x21} << "";
    QTest::newRow("any 7-bit address, reserved ones too") << QStringList{"--address", "0", "--device", "0x7f"}
                                                          << 0x00 << QList<int>{0x7F} << "";
    QTest::newRow("leading zero is refused, as it might be octal")
        << QStringList{"--address", "047"} << 0x27 << none
        << "bad address '047' for --address: give a 7-bit address, 0x00 to 0x7F";
    QTest::newRow("hexadecimal digits without 0x") << QStringList{"--device", "3f"} << 0x27 << none
                                                   << "bad address '3f' for --device: give a 7-bit address, 0x00 to 0x7F";
    QTest::newRow("second --address: refused, naming both")
        << QStringList{"--address", "0x3f", "--address=0x27"} << 0x3F << none
        << "--address given twice, 0x3F and 0x27: the virtual line has one display module";
    QTest::newRow("second --address of the same value")
        << QStringList{"--address", "0x27", "--address", "0x27"} << 0x27 << none
        << "--address given twice, 0x27 and 0x27: the virtual line has one display module";
}

void tst_VirtualOptions::addresses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, address);
    QFETCH(QList<int>, devices);
    QFETCH(QString, error);

    const Options o = Options::parse(arguments);
    QCOMPARE(o.error, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(o.address, address);
    QCOMPARE(QList<int>(o.devices.begin(), o.devices.end()), devices);
}

void tst_VirtualOptions::backpack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<sim::Backpack>("board");
    QTest::addColumn<QString>("error");

    const sim::Backpack common;
    sim::Backpack dataLow;
    dataLow.wiring = backpack::DATA_LOW_WIRING;
    QTest::newRow("default: the common wiring, no fault") << QStringList() << common << "";
    QTest::newRow("the data-low wiring, in another order, with blanks")
        << QStringList{"--wiring", "d4=0, d5=1,d6=2,d7=3,EN=4,rw=5,rs=6,bl=7"} << dataLow << "";
    QTest::newRow("a line missing") << QStringList{"--wiring=rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6"} << common
                                    << "bad wiring 'rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6': d7 is missing; give every one "
                                       "of rs, rw, en, bl, d4, d5, d6, d7 once with its pin 0 to 7, as "
                                       "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    QTest::newRow("two lines on one pin") << QStringList{"--wiring", "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=0"}
                                          << common
                                          << "bad wiring 'rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=0': rs and d7 are "
                                             "both on pin 0";
    QTest::newRow("a line twice") << QStringList{"--wiring", "rs=0,rs=1"} << common
                                  << "bad wiring 'rs=0,rs=1': rs is given more than once";
    QTest::newRow("a pin beyond P7") << QStringList{"--wiring", "rs=8"} << common
                                     << "bad wiring 'rs=8': pin 8 of rs is not one of 0 to 7";
    QTest::newRow("an unknown line")
        << QStringList{"--wiring", "e=2"} << common
        << "bad wiring 'e=2' at 'e=2': give every one of rs, rw, en, bl, d4, d5, d6, d7 once with its pin 0 to 7, "
           "as rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";

    sim::Backpack faults;
    faults.rwGrounded = true;
    faults.moduleFitted = false;
    faults.stuckLow = 0x20;
    faults.stuckHigh = 0x10 | 0x80;
    QTest::newRow("every fault") << QStringList{"--rw-grounded", "--no-module", "--stuck-data", "DB5=0,db4=1",
                                                "--stuck-data=DB7=1"}
                                 << faults << "";
    sim::Backpack lowLit;
    lowLit.backlightOnLow = true;
    sim::Backpack loaded;
    loaded.backlightLoad = true;
    QTest::newRow("backlight on when high, as by default") << QStringList{"--backlight", "on-high"} << common << "";
    QTest::newRow("backlight on when low") << QStringList{"--backlight=on-low"} << lowLit << "";
    QTest::newRow("backlight pin loaded") << QStringList{"--backlight-load"} << loaded << "";
    QTest::newRow("backlight polarity unknown")
        << QStringList{"--backlight", "inverted"} << common
        << "bad backlight 'inverted' for --backlight: give on-high or on-low";
    QTest::newRow("a line stuck both ways") << QStringList{"--stuck-data", "DB5=0", "--stuck-data", "DB5=1"}
                                            << common << "data line DB5 is stuck both low and high";
    QTest::newRow("DB0 to DB3 are not wired")
        << QStringList{"--stuck-data", "DB3=0"} << common
        << "bad stuck data line 'DB3=0' for --stuck-data: give DB4 to DB7 and its level, 0 or 1, as DB5=0";
    QTest::newRow("a level other than 0 or 1")
        << QStringList{"--stuck-data", "DB5=low"} << common
        << "bad stuck data line 'DB5=low' for --stuck-data: give DB4 to DB7 and its level, 0 or 1, as DB5=0";
}

void tst_VirtualOptions::backpack()
{
    QFETCH(QStringList, arguments);
    QFETCH(sim::Backpack, board);
    QFETCH(QString, error);

    const Options o = Options::parse(arguments);
    QCOMPARE(o.error, error);
    if (!error.isEmpty())
        return;
    QCOMPARE(QString::fromStdString(backpack::notation(o.backpack.wiring)),
             QString::fromStdString(backpack::notation(board.wiring)));
    QCOMPARE(o.backpack.rwGrounded, board.rwGrounded);
    QCOMPARE(o.backpack.moduleFitted, board.moduleFitted);
    QCOMPARE(o.backpack.stuckLow, board.stuckLow);
    QCOMPARE(o.backpack.stuckHigh, board.stuckHigh);
    QCOMPARE(o.backpack.backlightOnLow, board.backlightOnLow);
    QCOMPARE(o.backpack.backlightLoad, board.backlightLoad);
}

void tst_VirtualOptions::backpackInWords_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("words");
    const QString common = "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    QTest::newRow("the common board") << QStringList() << common;
    QTest::newRow("a stuck line and R/W tied to ground")
        << QStringList{"--rw-grounded", "--stuck-data", "DB5=0"} << common + "; R/W tied to ground; DB5 stuck low";
    QTest::newRow("the backlight on when low, its pin loaded")
        << QStringList{"--backlight", "on-low", "--backlight-load"}
        << common + "; backlight on when low; backlight pin loaded";
}

// The backpack as the window's line names it.
void tst_VirtualOptions::backpackInWords()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, words);
    const Options o = Options::parse(arguments);
    QCOMPARE(o.error, QString());
    QCOMPARE(backpackDescription(o.backpack), words);
}

void tst_VirtualOptions::settingsTaken_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");     // the setting looked at
    QTest::addColumn<QString>("value");

    QTest::newRow("line by default") << QStringList() << "--line" << "1";
    QTest::newRow("line") << QStringList{"--line", "4"} << "--line" << "4";
    QTest::newRow("line in hexadecimal, with =") << QStringList{"--line=0x10"} << "--line" << "16";
    QTest::newRow("address in decimal, outside the expander's range") << QStringList{"--address=80"} << "--address"
                                                                      << "0x50";
    QTest::newRow("devices in the order given") << QStringList{"--device", "0x3f", "--device=0x21"} << "--device"
                                                << "0x3F 0x21";
    QTest::newRow("bus speed by default") << QStringList() << "--bus-speed" << "100000";
    QTest::newRow("bus speed at high-speed mode's top") << QStringList{"--bus-speed=3400000"} << "--bus-speed"
                                                        << "3400000";
    QTest::newRow("bus speed at SMBus's lowest") << QStringList{"--bus-speed", "10000"} << "--bus-speed" << "10000";
    QTest::newRow("glass by default") << QStringList() << "--size" << "16x2";
    QTest::newRow("glass in capitals, with blanks") << QStringList{"--size", " 20X4 "} << "--size" << "20x4";
    QTest::newRow("ROM by default") << QStringList() << "--rom" << "A00";
    QTest::newRow("ROM in lower case") << QStringList{"--rom=a02"} << "--rom" << "A02";
    QTest::newRow("report as text") << QStringList{"--report", "shown.txt"} << "--report" << "shown.txt as text";
    QTest::newRow("report named .JSON: JSON") << QStringList{"--report", "shown.JSON"} << "--report"
                                              << "shown.JSON as JSON";
    QTest::newRow("report format given over the name")
        << QStringList{"--report", "shown.json", "--report-format", "text"} << "--report" << "shown.json as text";
    QTest::newRow("report format JSON in capitals")
        << QStringList{"--report-format=JSON", "--report", "shown"} << "--report" << "shown as JSON";
    QTest::newRow("report and log both to standard output, which is no file")
        << QStringList{"--report", "/dev/stdout", "--log=/dev/stdout"} << "--log" << "/dev/stdout";
    QTest::newRow("no timeout by default") << QStringList() << "--timeout" << "0 ms";
    QTest::newRow("timeout with a fraction") << QStringList{"--timeout", "2.5"} << "--timeout" << "2500 ms";
    QTest::newRow("timeout under a millisecond: one") << QStringList{"--timeout=0.0001"} << "--timeout" << "1 ms";
    QTest::newRow("isolation by default") << QStringList() << "--isolation" << "auto";
    QTest::newRow("isolation required") << QStringList{"--isolation", "required"} << "--isolation" << "required";
    QTest::newRow("isolation off, in capitals") << QStringList{"--isolation=OFF"} << "--isolation" << "off";
    QTest::newRow("headless") << QStringList{"--headless"} << "--headless" << "yes";
    QTest::newRow("a device reading a byte of its own, beside one reading 0xFF")
        << QStringList{"--device", "0x38=0x18", "--device=0x39", "--device", "0x3a=67"} << "--device"
        << "0x38=0x18 0x39 0x3A=0x43";
    QTest::newRow("no bus fault by default") << QStringList() << "--bus-fault" << "none";
    QTest::newRow("the clock held low") << QStringList{"--bus-fault", "timeout"} << "--bus-fault" << "timeout";
    QTest::newRow("a bus error") << QStringList{"--bus-fault=io"} << "--bus-fault" << "io";
    QTest::newRow("SDA held low, in capitals") << QStringList{"--bus-fault", "SDA-LOW"} << "--bus-fault" << "sda-low";
    QTest::newRow("a window by default") << QStringList() << "--headless" << "no";
    QTest::newRow("violations fail the run") << QStringList{"--fail-on-violation"} << "--fail-on-violation" << "yes";
    QTest::newRow("help, short") << QStringList{"-h"} << "--help" << "yes";
    QTest::newRow("version after other options") << QStringList{"--line", "3", "--version"} << "--version" << "yes";
    QTest::newRow("no program: the typing tool") << QStringList() << "--" << "";
    QTest::newRow("the program's own options stay its own")
        << QStringList{"--line", "2", "--", "i2cdetect", "--line", "-y", "1"} << "--" << "i2cdetect --line -y 1";
    QTest::newRow("options before the program are the display's")
        << QStringList{"--line", "2", "--", "i2cdetect", "--line", "5"} << "--line" << "2";
}

// What each option sets, as the display then uses it.
void tst_VirtualOptions::settingsTaken()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    QFETCH(QString, value);

    const Options o = Options::parse(arguments);
    QCOMPARE(o.error, QString());
    QCOMPARE(setting(o, option), value);
}

void tst_VirtualOptions::badCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown option")
        << QStringList{"--colour", "blue", "--", "true"} << QByteArray("unknown option '--colour'");
    QTest::newRow("argument without --")
        << QStringList{"true"} << QByteArray("unexpected argument 'true'; put the program to run after '--'");
    QTest::newRow("-- without a program") << QStringList{"--"} << QByteArray("'--' must be followed by the program to run");
    QTest::newRow("option without its value") << QStringList{"--line"} << QByteArray("option '--line' needs a value");
    QTest::newRow("address beyond 7 bits")
        << QStringList{"--address", "0x80", "--", "true"}
        << QByteArray("address '0x80' for --address is out of range: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("address beyond any int")
        << QStringList{"--device", "0x100000000", "--", "true"}
        << QByteArray("address '0x100000000' for --device is out of range: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("negative address")
        << QStringList{"--address=-1", "--", "true"}
        << QByteArray("address '-1' for --address is out of range: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("a device's byte beyond 0xFF")
        << QStringList{"--device", "0x38=0x100", "--", "true"}
        << QByteArray("bad byte '0x100' for --device ADDR=BYTE: give 0x00 to 0xFF");
    QTest::newRow("a device's byte that is no number")
        << QStringList{"--device=0x38=ff", "--", "true"}
        << QByteArray("bad byte 'ff' for --device ADDR=BYTE: give 0x00 to 0xFF");
    QTest::newRow("a bus fault not played")
        << QStringList{"--bus-fault", "noise", "--", "true"}
        << QByteArray("bad bus fault 'noise' for --bus-fault: give timeout, io or sda-low");
    QTest::newRow("address that is no number")
        << QStringList{"--device=twenty", "--", "true"}
        << QByteArray("bad address 'twenty' for --device: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("address with a digit its base lacks")
        << QStringList{"--address", "089", "--", "true"}
        << QByteArray("bad address '089' for --address: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("negative line")
        << QStringList{"--line", "-1", "--", "true"}
        << QByteArray("bus line number '-1' is out of range: give 0 to 2147483647");
    QTest::newRow("line beyond any int")
        << QStringList{"--line", "99999999999", "--", "true"}
        << QByteArray("bus line number '99999999999' is out of range: give 0 to 2147483647");
    QTest::newRow("line just beyond the largest int")
        << QStringList{"--line=2147483648", "--", "true"}
        << QByteArray("bus line number '2147483648' is out of range: give 0 to 2147483647");
    QTest::newRow("line that is no number")
        << QStringList{"--line", "3a", "--", "true"} << QByteArray("bad bus line number '3a': give 0 or more");
    QTest::newRow("device on the display's address")
        << QStringList{"--device", "0x27", "--", "true"} << QByteArray("address 0x27 is given to more than one device");
    QTest::newRow("bus speed that is no number")
        << QStringList{"--bus-speed", "fast", "--", "true"}
        << QByteArray("bad bus speed 'fast': give bits per second, 10000 to 3400000");
    QTest::newRow("bus speed holding a placeholder of the message")
        << QStringList{"--bus-speed", "%2", "--", "true"}
        << QByteArray("bad bus speed '%2': give bits per second, 10000 to 3400000");
    QTest::newRow("bus speed beyond high-speed mode")
        << QStringList{"--bus-speed=5000000", "--", "true"}
        << QByteArray("bus speed '5000000' is out of range: give 10000 to 3400000");
    QTest::newRow("report without a file") << QStringList{"--report"} << QByteArray("option '--report' needs a value");
    QTest::newRow("log with an empty file name")
        << QStringList{"--log=", "--", "true"} << QByteArray("option '--log' needs a file name");
    QTest::newRow("display size not made")
        << QStringList{"--size", "21x2", "--", "true"}
        << QByteArray("bad display size '21x2': give 16x1, 16x2, 16x4, 20x2, 20x4 or 40x2");
    QTest::newRow("display size without rows")
        << QStringList{"--size=16", "--", "true"}
        << QByteArray("bad display size '16': give 16x1, 16x2, 16x4, 20x2, 20x4 or 40x2");
    QTest::newRow("character ROM not made")
        << QStringList{"--rom", "A01", "--", "true"} << QByteArray("bad character ROM 'A01': give A00 or A02");
    QTest::newRow("report and log to one file, named two ways")
        << QStringList{"--report", "run.txt", "--log", "./run.txt", "--", "true"}
        << QByteArray("the report and the log cannot both go to './run.txt'");
    QTest::newRow("picture and frames to one file")
        << QStringList{"--screenshot=glass.png", "--frames", "glass.png", "--", "true"}
        << QByteArray("the picture and the frames cannot both go to 'glass.png'");
    QTest::newRow("same device twice")
        << QStringList{"--address", "0x20", "--device", "0x21", "--device", "33", "--", "true"}
        << QByteArray("address 0x21 is given to more than one device");
}

void tst_VirtualOptions::badCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QCOMPARE(Options::parse(arguments).error.toUtf8(), message);
}

// The built program says why, points to its help and starts nothing.
void tst_VirtualOptions::refusedCommandLineEndsWithStatus2()
{
    SKIP_UNDER_EMULATION();
    Result r = runVirtual({"--colour", "blue", "--", "sh", "-c", "echo started"});
    QCOMPARE(r.err, QByteArray("lcd1602-virtual: unknown option '--colour'\n"
                               "Try 'lcd1602-virtual --help' for more information.\n"));
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.status, 2);
}

void tst_VirtualOptions::helpListsTheOptions()
{
    SKIP_UNDER_EMULATION();
    Result r = runVirtual({"--help"});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith("Usage: lcd1602-virtual [OPTION]... [-- COMMAND [ARGUMENT]...]\n"));
    for (const char *option : {"--address ADDR", "--line N", "--device ADDR", "--bus-speed HZ", "--size COLSxROWS",
                               "--rom A00|A02", "--headless", "--report FILE", "--log FILE", "-h, --help", "--version"})
        QVERIFY2(r.out.contains(option), option);
    QCOMPARE(r.err, QByteArray());
}

void tst_VirtualOptions::versionNamesTheRelease_data()
{
    // Each run would print "started" if it went on to the program.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{"--version"};
    QTest::newRow("after other options") << QStringList{"--line", "3", "--version"};
    QTest::newRow("with a program to run") << QStringList{"--version", "--", "sh", "-c", "echo started"};
}

void tst_VirtualOptions::versionNamesTheRelease()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QStringList, arguments);
    Result r = runVirtual(arguments);
    QCOMPARE(r.out, QByteArray("lcd1602-virtual " PROJECT_VERSION "\n"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

QTEST_GUILESS_MAIN(tst_VirtualOptions)
#include "tst_virtualoptions.moc"
