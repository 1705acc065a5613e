// SPDX-License-Identifier: MIT
// The typing tool's own command line: what the built program prints and the
// status it ends with for --help, --version, a bad command line and a
// missing display server, none of which opens a window; and which command
// lines go on to the windows, with which probed range.
#include "commandline.h"
#include "programrun.h"

#include <QtTest>

#include <vector>

namespace {

// Both ways of running a command line clear all three of these first. A variable left standing
// from the desktop where the tests run would turn an expected NoDisplay into Run.
const char *const DISPLAY_VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The built program with `arguments`, without a display server unless
// `display` names one (DISPLAY).
Result runTool(const QStringList &arguments, const QString &display = QString())
{
    // A changed copy of the environment goes to the child alone, so this process keeps its own
    // variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : DISPLAY_VARIABLES)
        env.remove(name);
    // Null and empty differ here: null leaves DISPLAY unset, while "" sets it to an empty value,
    // which is a case of its own in the table.
    if (!display.isNull())
        env.insert("DISPLAY", display);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TYPING_PROGRAM, arguments);
    return finish(p, 30000);
}

// The full line for a refused command line: the program's name, the message and the pointer to the
// help. The rows of the table hold just the part between, and the comparison is still of the whole
// output.
QByteArray refused(const QByteArray &message)
{
    return "lcd1602-typing: " + message + "; see 'lcd1602-typing --help'\n";
}

const QByteArray noDisplay = "lcd1602-typing: no display server to open windows on (neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set): windows need a desktop session, on the Pi's desktop or "
                             "over ssh -X\n";

// The command line read in-process, after the program's name.
CommandLine readCommandLine(const QStringList &arguments)
{
    // The strings live in `kept` and argv merely points into them. All are stored before the first
    // pointer is taken, and both vectors last until the constructor has read them.
    std::vector<QByteArray> kept{"lcd1602-typing"};
    for (const QString &a : arguments)
        kept.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : kept)
        argv.push_back(a.data());
    // As in main(), a null pointer ends the array but is not counted. With "--rom" and "A02" there
    // are three strings and four entries, so the count passed is 3.
    argv.push_back(nullptr);
    return CommandLine(int(argv.size()) - 1, argv.data());
}

}  // namespace

// Makes the enum known to Qt's type system, without which it could not be a column of a test
// table. The macro must stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(CommandLine::Outcome)

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Two kinds of tests: endsWithoutWindows() and helpNamesOptionsAndManualPage() start the built
    // program, while the others build a CommandLine in this process. The second kind needs no
    // child and so also runs under emulation.
    void endsWithoutWindows_data();
    void endsWithoutWindows();
    void helpNamesOptionsAndManualPage();
    void decidedBeforeAnyWindow_data();
    void decidedBeforeAnyWindow();
    void characterRom_data();
    void characterRom();
};

void tst_CommandLine::endsWithoutWindows_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");       // DISPLAY; null: no display server at all
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    const QByteArray version = "lcd1602-typing " PROJECT_VERSION "\n";
    // A null string, which runTool() takes as no DISPLAY at all.
    const QString none;

    QTest::newRow("version without a display server") << QStringList{"--version"} << none << version
                                                      << QByteArray() << 0;
    QTest::newRow("version on a desktop") << QStringList{"--version"} << ":0" << version << QByteArray() << 0;
    // Options that take a value must take the next argument with them; otherwise "fusion" or "t"
    // would be refused as an argument that is no option. The style sheet does not exist and no
    // display is set, yet the version is printed without a complaint.
    QTest::newRow("version after Qt's options, with one dash or two")
        << QStringList{"-style", "fusion", "--style=fusion", "-stylesheet", "/no/such.qss", "-platform", "offscreen",
                       "-display", ":1", "-geometry", "640x480+0+0", "--reverse", "-qwindowtitle", "t", "--version"}
        << none << version << QByteArray() << 0;
    QTest::newRow("version after --addresses") << QStringList{"--addresses", "0x38-0x3f", "--version"} << none
                                               << version << QByteArray() << 0;

    // A bad command line is refused before anything else, --help or not.
    QTest::newRow("unknown option") << QStringList{"--colour", "blue"} << ":0" << QByteArray()
                                    << refused("unknown option '--colour'") << 2;
    QTest::newRow("unknown option with one dash") << QStringList{"-x"} << ":0" << QByteArray()
                                                  << refused("unknown option '-x'") << 2;
    QTest::newRow("unknown option without a display server") << QStringList{"--colour"} << none << QByteArray()
                                                             << refused("unknown option '--colour'") << 2;
    QTest::newRow("unknown option before --help") << QStringList{"--colour", "--help"} << ":0" << QByteArray()
                                                  << refused("unknown option '--colour'") << 2;
    // Together with the row before it this shows that the line is read to its end before the help
    // is printed: a wrong option is refused on either side of --help.
    QTest::newRow("unknown option after --help") << QStringList{"--help", "--colour"} << ":0" << QByteArray()
                                                 << refused("unknown option '--colour'") << 2;
    QTest::newRow("argument that is no option")
        << QStringList{"/dev/i2c-1"} << ":0" << QByteArray()
        << refused("unexpected argument '/dev/i2c-1': lcd1602-typing takes options only") << 2;
    QTest::newRow("Qt option without its value") << QStringList{"-style"} << ":0" << QByteArray()
                                                 << refused("option '-style' needs a value") << 2;
    // Not each Qt option takes its value after '='. --style=fusion passes above, but this spelling
    // is refused as an unknown option and quoted whole.
    QTest::newRow("Qt option with '=' that Qt does not take")
        << QStringList{"-platform=offscreen"} << ":0" << QByteArray()
        << refused("unknown option '-platform=offscreen'") << 2;
    QTest::newRow("--addresses without a value") << QStringList{"--addresses"} << ":0" << QByteArray()
                                                 << refused("option '--addresses' needs a value") << 2;
    // The end that all bad-range messages share. It starts with the quote that closes the value,
    // so a row adds just the value as typed.
    const QByteArray badRange =
        "' for --addresses: give FIRST-LAST or one address, each hexadecimal (0x38) or decimal (56)";
    // An empty value after '=' counts as given and is a bad range. The row before has no value at
    // all and gets another message.
    QTest::newRow("--addresses with an empty value") << QStringList{"--addresses="} << ":0" << QByteArray()
                                                     << refused("bad address range '" + badRange) << 2;
    QTest::newRow("address that is no number") << QStringList{"--addresses", "0x38-zz"} << ":0" << QByteArray()
                                               << refused("bad address range '0x38-zz" + badRange) << 2;
    // 056 could be 56 or, read as octal, 46. The number is refused rather than read in one of the
    // two ways.
    QTest::newRow("leading zero, decimal or octal") << QStringList{"--addresses=056-063"} << ":0" << QByteArray()
                                                    << refused("bad address range '056-063" + badRange) << 2;
    // Blanks inside a number are refused, while those around a number or the dash are taken, as
    // decidedBeforeAnyWindow_data() shows.
    QTest::newRow("blank inside a number") << QStringList{"--addresses", "0x3 8-0x3f"} << ":0" << QByteArray()
                                           << refused("bad address range '0x3 8-0x3f" + badRange) << 2;
    QTest::newRow("three parts") << QStringList{"--addresses", "0x38-0x3c-0x3f"} << ":0" << QByteArray()
                                 << refused("bad address range '0x38-0x3c-0x3f" + badRange) << 2;
    QTest::newRow("range that runs backwards")
        << QStringList{"--addresses", "0x3f-0x38"} << ":0" << QByteArray()
        << refused("address range '0x3f-0x38' for --addresses runs backwards: FIRST is above LAST") << 2;
    // A single 0 is a well-formed number, not a leading zero, so the complaint is about the
    // limits. The message names just the end that is wrong, not the whole range.
    QTest::newRow("zero is out of range, not bad")
        << QStringList{"--addresses", "0-0x27"} << ":0" << QByteArray()
        << refused("address '0' for --addresses is out of range: give 0x03 to 0x77") << 2;
    QTest::newRow("second --addresses")
        << QStringList{"--addresses", "0x20-0x27", "--addresses", "0x38-0x3f"} << ":0" << QByteArray()
        << refused("option '--addresses' is given more than once") << 2;
    QTest::newRow("second --addresses with '='")
        << QStringList{"--addresses=0x38-0x3f", "--addresses=0x38-0x3f"} << ":0" << QByteArray()
        << refused("option '--addresses' is given more than once") << 2;
    QTest::newRow("reserved address below 0x03")
        << QStringList{"--addresses", "0x02-0x27"} << ":0" << QByteArray()
        << refused("address '0x02' for --addresses is out of range: give 0x03 to 0x77") << 2;
    // 120 is 0x78, one above the last address allowed, 0x77 or 119. The message quotes it in
    // decimal, as it was typed.
    QTest::newRow("reserved address above 0x77")
        << QStringList{"--addresses", "56-120"} << ":0" << QByteArray()
        << refused("address '120' for --addresses is out of range: give 0x03 to 0x77") << 2;
    // 0x100000000 is 2 to the power of 32 and would become 0 if cut to 32 bits. It must be
    // reported as out of range with its own digits, and not as a text that is no number.
    QTest::newRow("address beyond any int")
        << QStringList{"--addresses", "0x38-0x100000000"} << ":0" << QByteArray()
        << refused("address '0x100000000' for --addresses is out of range: give 0x03 to 0x77") << 2;
    QTest::newRow("character ROM not made") << QStringList{"--rom", "A01"} << ":0" << QByteArray()
                                            << refused("bad character ROM 'A01' for --rom: give A00 or A02") << 2;
    QTest::newRow("--rom without a value") << QStringList{"--rom"} << ":0" << QByteArray()
                                           << refused("option '--rom' needs a value") << 2;
    // The value looks like the markers that QString::arg() fills in. It must come out as typed,
    // not replaced by another part of the message.
    QTest::newRow("value holding a placeholder of the message")
        << QStringList{"--addresses", "%1-%2"} << ":0" << QByteArray()
        << refused("bad address range '%1-%2" + badRange) << 2;

    // Windows need a display server: one line instead of Qt's abort.
    QTest::newRow("no display server") << QStringList() << none << QByteArray() << noDisplay << 1;
    QTest::newRow("no display server, with a range") << QStringList{"--addresses", "0x38-0x3f"} << none
                                                     << QByteArray() << noDisplay << 1;
    QTest::newRow("empty DISPLAY is none") << QStringList() << "" << QByteArray() << noDisplay << 1;
}

void tst_CommandLine::endsWithoutWindows()
{
#ifdef TEST_EMULATOR
    // The skip stands in the tests that start the program and not in an initTestCase(), which
    // would skip the in-process tests too.
    QSKIP("runs under user emulation (" TEST_EMULATOR "): the kernel cannot start the built program as a child");
#endif
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);

    const Result r = runTool(arguments, display);
    // The outputs are compared whole, and standard error first: if the program took another path,
    // its own message is the most useful thing to see.
    QCOMPARE(r.err, err);
    QCOMPARE(r.out, out);
    QCOMPARE(r.status, status);
}

void tst_CommandLine::helpNamesOptionsAndManualPage()
{
#ifdef TEST_EMULATOR
    QSKIP("runs under user emulation (" TEST_EMULATOR "): the kernel cannot start the built program as a child");
#endif
    for (const char *help : {"--help", "-h"}) {
        // No display is passed, so the help must come without one, and a Qt option in front must
        // not get in its way.
        const Result r = runTool({"-style", "fusion", help});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        // The usage lines are compared exactly, with their breaks and indents. Of the rest only
        // single words and phrases are looked for, so the text around them can be reworded without
        // touching the test.
        QVERIFY(r.out.startsWith("Usage: lcd1602-typing [--module KIND] [--wiring LIST] [--rgb ADDR]\n"
                                 "                      [--addresses FIRST-LAST|ADDRESS] [--rom A00|A02]\n"
                                 "                      [QT OPTION]...\n"));
        for (const char *said : {"16x2 character LCD", "PCF8574A", "--addresses FIRST-LAST", "0x38-0x3f",
                                 "--rom A00|A02", "European",
                                 "0x03 to 0x77", "-h, --help", "--version", "-platform NAME", "-style NAME",
                                 "-stylesheet FILE", "ssh -X", "man lcd1602-typing"})
            QVERIFY2(r.out.contains(said), said);
    }
}

void tst_CommandLine::decidedBeforeAnyWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");  // NAME=VALUE; the others of DISPLAY_VARIABLES unset
    QTest::addColumn<CommandLine::Outcome>("outcome");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    // Nothing connects to this display. A value that is not empty is enough for the decision that
    // is tested here.
    const QStringList x11{"DISPLAY=:0"};
    const QStringList none;

    // Without --addresses the range is 0x20 to 0x27. The rows that end in Help, Version, NoDisplay
    // or Error expect the same two numbers, so they are defined for each outcome.
    QTest::newRow("X11 desktop: the PCF8574's addresses") << QStringList() << x11 << CommandLine::Run << 0x20
                                                          << 0x27;
    QTest::newRow("Wayland desktop") << QStringList() << QStringList{"WAYLAND_DISPLAY=wayland-0"} << CommandLine::Run
                                     << 0x20 << 0x27;
    // A platform named for Qt, by this variable or by -platform, counts as a place to open
    // windows, and so does -display. No DISPLAY is needed then.
    QTest::newRow("QT_QPA_PLATFORM without a display server")
        << QStringList() << QStringList{"QT_QPA_PLATFORM=offscreen"} << CommandLine::Run << 0x20 << 0x27;
    QTest::newRow("-platform without a display server") << QStringList{"-platform", "offscreen"} << none
                                                        << CommandLine::Run << 0x20 << 0x27;
    QTest::newRow("--platform without a display server") << QStringList{"--platform", "offscreen"} << none
                                                         << CommandLine::Run << 0x20 << 0x27;
    QTest::newRow("-display without DISPLAY") << QStringList{"-display", ":1"} << none << CommandLine::Run << 0x20
                                              << 0x27;
    // One address without a dash is a range of one: first and last are both 0x3F.
    QTest::newRow("one address, as i2cdetect shows it") << QStringList{"--addresses", "0x3f"} << x11
                                                        << CommandLine::Run << 0x3F << 0x3F;
    QTest::newRow("nothing to open windows on") << QStringList() << none << CommandLine::NoDisplay << 0x20 << 0x27;
    QTest::newRow("a style is no display server") << QStringList{"-style", "fusion"} << none
                                                  << CommandLine::NoDisplay << 0x20 << 0x27;
    // All three are set but empty, as a shell leaves them after "DISPLAY=". That must count the
    // same as unset.
    QTest::newRow("empty variables are none") << QStringList()
                                              << QStringList{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}
                                              << CommandLine::NoDisplay << 0x20 << 0x27;
    // Mixes options that take the next argument as their value with flags that take none. If one
    // were sorted wrongly, either a value would be left over and refused or a flag would swallow
    // the option after it.
    QTest::newRow("Qt's options with and without values")
        << QStringList{"-style", "fusion", "-stylesheet", "a.qss", "--stylesheet=b.qss", "-geometry", "640x480",
                       "-qwindowgeometry", "1x1", "-qwindowicon", "i.png", "-icon", "i.png", "-title", "t",
                       "-name", "n", "-session", "s", "-platformtheme", "gtk3", "-platformpluginpath", "/p",
                       "-plugin", "p", "-visual", "v", "-reverse", "-widgetcount", "-testability", "-nograb",
                       "-dograb", "-qmljsdebugger=port:1234"}
        << x11 << CommandLine::Run << 0x20 << 0x27;
    // "--colour" is refused where an option is expected, but here it is the title. The value is
    // taken without a look at its dashes.
    QTest::newRow("a Qt option's value may look like an option") << QStringList{"-title", "--colour"} << x11
                                                                  << CommandLine::Run << 0x20 << 0x27;
    QTest::newRow("PCF8574A range, hexadecimal") << QStringList{"--addresses", "0x38-0x3f"} << x11
                                                 << CommandLine::Run << 0x38 << 0x3F;
    QTest::newRow("upper-case hexadecimal") << QStringList{"--addresses", "0X38-0X3F"} << x11 << CommandLine::Run
                                            << 0x38 << 0x3F;
    QTest::newRow("decimal, with '='") << QStringList{"--addresses=56-63"} << x11 << CommandLine::Run << 56 << 63;
    // Each end is read in its own base: 39 is 0x27, so this is the default range again.
    QTest::newRow("hexadecimal and decimal mixed") << QStringList{"--addresses", "0x20-39"} << x11
                                                   << CommandLine::Run << 0x20 << 0x27;
    QTest::newRow("one address") << QStringList{"--addresses", "0x3f-0x3f"} << x11 << CommandLine::Run << 0x3F
                                 << 0x3F;
    QTest::newRow("every address a device may have") << QStringList{"--addresses", "0x03-0x77"} << x11
                                                     << CommandLine::Run << 0x03 << 0x77;
    QTest::newRow("blanks around the numbers, as around every address")
        << QStringList{"--addresses", " 0x38 - 0x3f "} << x11 << CommandLine::Run << 0x38 << 0x3F;
    QTest::newRow("a second --addresses is refused")
        << QStringList{"--addresses", "0x20-0x27", "--addresses", "0x38-0x3f"} << x11 << CommandLine::Error << 0x20
        << 0x27;
    QTest::newRow("help") << QStringList{"--help"} << none << CommandLine::Help << 0x20 << 0x27;
    QTest::newRow("version") << QStringList{"--version"} << none << CommandLine::Version << 0x20 << 0x27;
    // The help wins over the version, even when --version comes first, and neither asks for a
    // display server.
    QTest::newRow("help and version: the help") << QStringList{"--version", "-h"} << none << CommandLine::Help << 0x20
                                         << 0x27;
    // 0x40 is above 0x38, so the range runs backwards. The addresses stay at the default and do
    // not hold a half of the refused range.
    QTest::newRow("bad range") << QStringList{"--addresses", "0x40-0x38"} << x11 << CommandLine::Error << 0x20
                               << 0x27;
}

void tst_CommandLine::decidedBeforeAnyWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(CommandLine::Outcome, outcome);
    QFETCH(int, first);
    QFETCH(int, last);

    // The environment belongs to the whole process and lasts from row to row, so all three are
    // unset before the row sets its own.
    for (const char *name : DISPLAY_VARIABLES)
        qunsetenv(name);
    // The text is cut at its first '='. The name is before it and all the rest is the value, so
    // "DISPLAY=" sets an empty value and a second '=' would stay in the value.
    for (const QString &setting : environment)
        qputenv(qPrintable(setting.section('=', 0, 0)), setting.section('=', 1).toLocal8Bit());

    const CommandLine options = readCommandLine(arguments);
    QCOMPARE(options.outcome(), outcome);
    QCOMPARE(options.firstAddress(), first);
    QCOMPARE(options.lastAddress(), last);
}

void tst_CommandLine::characterRom_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The ROM is passed as an int, so that its enum need not be made known to Qt's type system as
    // Outcome is.
    QTest::addColumn<int>("rom");

    QTest::newRow("A00 by default") << QStringList() << int(hd44780::RomCode::A00);
    QTest::newRow("A02") << QStringList{"--rom", "A02"} << int(hd44780::RomCode::A02);
    // The name is taken in lower case too, and after '=' as well as in an argument of its own.
    QTest::newRow("a02 with '='") << QStringList{"--rom=a02"} << int(hd44780::RomCode::A02);
    QTest::newRow("A00 named") << QStringList{"--rom", "A00"} << int(hd44780::RomCode::A00);
    QTest::newRow("beside --addresses and Qt's options")
        << QStringList{"-style", "fusion", "--rom", "A02", "--addresses", "0x38-0x3f"} << int(hd44780::RomCode::A02);
}

void tst_CommandLine::characterRom()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, rom);

    // decidedBeforeAnyWindow() may have left the process without a display variable, and the
    // outcome would then be NoDisplay. Setting one here keeps this test independent of the order.
    qputenv("DISPLAY", ":0");
    const CommandLine options = readCommandLine(arguments);
    // A refused line would still have some ROM to report, so the outcome is checked before it.
    QCOMPARE(options.outcome(), CommandLine::Run);
    QCOMPARE(int(options.rom()), rom);
}

// The tests in this process only read command lines and open no window, so they need no GUI
// application and run where there is no display server.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
