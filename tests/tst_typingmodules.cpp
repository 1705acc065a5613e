// SPDX-License-Identifier: MIT
// The typing tool on each module family: the command line that names the
// family and its wiring, and what a bad one prints; the tool typing onto
// each family's modelled module, and the plate's buttons acting as the
// window's.
#include "commandline.h"
#include "inprocessuser.h"
#include "stdoutcapture.h"
#include "sim/bus.h"

#include "lcd/backpack.h"
#include "lcd/modules.h"

#include <QtTest>
#include <QLabel>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <vector>

// Checks the typing tool's command line by itself, then runs the whole tool against a simulated
// bus holding one module. A row's builder makes the bus, run() takes the tool through scripted
// steps in its setup and typing windows, and look() copies the module's state into a Seen at
// chosen moments. The snapshots are compared after run() returns, when the windows are done with.
// Builders, look(), press() and the script must all use the same bus line. The metatype
// declarations let module families and builder functions serve as test data columns.
Q_DECLARE_METATYPE(lcd::Module)
Q_DECLARE_METATYPE(std::function<std::unique_ptr<sim::Bus>(int)>)

using namespace inprocess;

namespace {

// Shared by the builders, look(), press() and the selectLine() step; a different number in one of
// them would leave the tool or the checks without the module.
constexpr int LINE = 1;

// A bus line with one module of the family at the address.
using Build = std::function<std::unique_ptr<sim::Bus>(int address)>;

// This and the builders below share the Build signature, so a data row can name the module to be
// put on the bus.
std::unique_ptr<sim::Bus> pcf8574Board(int address)
{
    return sim::BusBuilder().line(LINE).display(LINE, address).build();
}

std::unique_ptr<sim::Bus> mcp23008Board(int address)
{
    return sim::BusBuilder().line(LINE).mcp23008(LINE, address).build();
}

// The one board here whose buttons are pressed; it serves the typing test and the plate button
// test.
std::unique_ptr<sim::Bus> rgbPlate(int address)
{
    return sim::BusBuilder().line(LINE).mcp23017(LINE, address).build();
}

std::unique_ptr<sim::Bus> aip31068(int address)
{
    return sim::BusBuilder().line(LINE).native(LINE, address, sim::NativeController::Aip31068).build();
}

// The parameter places the controller only. The LED driver's address is fixed at 0x62 and has to
// match the --rgb value in the row that uses this builder.
std::unique_ptr<sim::Bus> aip31068Rgb(int address)
{
    return sim::BusBuilder()
        .line(LINE)
        .native(LINE, address, sim::NativeController::Aip31068, sim::Glass(), sim::RomCode::A00, 0x62)
        .build();
}

std::unique_ptr<sim::Bus> st7032(int address)
{
    return sim::BusBuilder().line(LINE).native(LINE, address, sim::NativeController::St7032).build();
}

// What the module's glass and controller show now.
struct Seen {
    std::string rows[2];
    // The numbers start at -1, a value that the checks for a column or for zero violations cannot
    // accept, so a snapshot of a missing module fails them.
    int cursorColumn = -1;
    bool displayOn = false;
    bool backlight = false;
    int colour = -1;    // an RGB backlight's 0xRRGGBB
    int busy = -1;
    int strobe = -1;
    int conflicts = -1;
};

// Returns a snapshot by value, so a later keystroke or click does not alter what was seen. If no
// module answers, it warns and returns the defaults, and the caller's comparisons then fail.
Seen look(const sim::Bus &bus, int address)
{
    Seen seen;
    const bool there = bus.inspectModule(LINE, address, [&](const sim::DisplayModule &m) {
        seen.rows[0] = m.row(0);
        seen.rows[1] = m.row(1);
        seen.cursorColumn = m.cursorColumn();
        seen.displayOn = m.controller().displayOn();
        seen.backlight = m.backlight();
        seen.colour = m.backlightColour();
        seen.busy = m.controller().busyViolations();
        seen.strobe = m.controller().strobeViolations();
        seen.conflicts = m.pinConflicts();
    });
    // A warning and not a QVERIFY, because that macro returns without a value and this function
    // has to return a Seen.
    if (!there)
        qWarning("no module at 0x%x", address);
    return seen;
}

// The plate's buttons in the order of GPA0 to GPA4.
enum PlateButton { Select, Right, Down, Up, Left };

// A button pressed (or let go) on the plate, and the window's next poll of
// the buttons made at once rather than on its timer.
void press(sim::Bus &bus, LCD1602Dialog *window, PlateButton button, bool down)
{
    // The enum value is the button's pin number, so Left is 4. The address is fixed, so the plate
    // must have been built at 0x20.
    QVERIFY(bus.pressButton(LINE, 0x20, int(button), down));
    // Found by name at run time, so renaming the slot would show up here as a failed check and not
    // as a build error. Called from the window's own thread, it has finished by the time the call
    // returns.
    QVERIFY(QMetaObject::invokeMethod(window, "pollButtons"));
}

// The command line read as the program's main reads it.
CommandLine readCommandLine(const QStringList &arguments)
{
    // A writable array, since argv holds char pointers and a string literal could not be put
    // there.
    static char name[] = "lcd1602-typing";
    // All the strings are converted before a pointer to one is taken, so the vector no longer
    // grows once argv refers to its contents.
    std::vector<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv{name};
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    // Ends the array with a null pointer, as in a real main, and is left out of the count: two
    // arguments make four entries and a count of 3.
    argv.push_back(nullptr);
    return CommandLine(int(argv.size()) - 1, argv.data());
}

}  // namespace

// Data-driven tests for the parser and for typing, and a single scripted run for the plate's
// buttons.
class tst_TypingModules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void familyOnTheCommandLine_data();
    void familyOnTheCommandLine();
    void badFamilyOrWiringRefused_data();
    void badFamilyOrWiringRefused();
    void typingOntoEachFamily_data();
    void typingOntoEachFamily();
    void plateButtonsActAsTheWindowsButtons();
};

// Qt Test calls this once before the other tests. The platform must be chosen before an
// application object exists, and the main at the end of the file creates none.
void tst_TypingModules::initTestCase()
{
    // A display server is named: the command line alone decides.
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Each row gives the arguments and the whole result expected of them: family, first and last
// address to probe, pin wiring, and the LED driver's address or -1 for none.
void tst_TypingModules::familyOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<lcd::Module>("module");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("wiring");
    QTest::addColumn<int>("leds");
    // Also the order in which a wiring is written back: rs, rw, en, bl, then d4 to d7.
    const QString common = "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    QTest::newRow("none given: a PCF8574 backpack in the common wiring")
        << QStringList() << lcd::Module::Pcf8574 << 0x20 << 0x27 << common << -1;
    QTest::newRow("pcf8574 in the data-low wiring")
        << QStringList{"--module", "pcf8574", "--wiring", "rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3"}
        << lcd::Module::Pcf8574 << 0x20 << 0x27 << "rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3" << -1;
    // Another address range alone does not change the family or its default wiring.
    QTest::newRow("a PCF8574A's range stays with the family")
        << QStringList{"--addresses", "0x38-0x3f"} << lcd::Module::Pcf8574 << 0x38 << 0x3F << common << -1;
    QTest::newRow("mcp23008: its addresses and its own wiring")
        << QStringList{"--module", "mcp23008"} << lcd::Module::Mcp23008 << 0x20 << 0x27
        << "rs=1,rw=0,en=2,bl=7,d4=3,d5=4,d6=5,d7=6" << -1;
    // The MCP23017 has 16 pins, so numbers from 8 to 15 are valid here, though an 8-pin expander
    // refuses them.
    QTest::newRow("mcp23017 with '=': the plate's wiring")
        << QStringList{"--module=mcp23017"} << lcd::Module::Mcp23017 << 0x20 << 0x27
        << "rs=15,rw=14,en=13,bl=8,d4=12,d5=11,d6=10,d7=9" << -1;
    // The wiring comes before the family that makes its pins valid, so it cannot be judged until
    // all options are read. It also names bl last, and is expected back in the standard order.
    QTest::newRow("mcp23017 in port B's layout, the wiring given first")
        << QStringList{"--wiring=rs=9,rw=8,en=10,d4=11,d5=12,d6=13,d7=14,bl=15", "--module", "mcp23017"}
        << lcd::Module::Mcp23017 << 0x20 << 0x27 << "rs=9,rw=8,en=10,bl=15,d4=11,d5=12,d6=13,d7=14" << -1;
    // First and last address are the same, so one address is probed. The wiring keeps its default,
    // although a native controller has no pins to use it.
    QTest::newRow("aip31068: the one native address") << QStringList{"--module", "aip31068"}
                                                       << lcd::Module::Aip31068 << 0x3E << 0x3E << common << -1;
    QTest::newRow("aip31068 on an RGB module") << QStringList{"--module", "aip31068", "--rgb", "0x62"}
                                               << lcd::Module::Aip31068 << 0x3E << 0x3E << common << 0x62;
    // An explicit range replaces the family's single default address.
    QTest::newRow("st7032 with a range of its own")
        << QStringList{"--module", "st7032", "--addresses", "0x3c-0x3f"} << lcd::Module::St7032 << 0x3C << 0x3F
        << common << -1;
}

// The wiring is compared as text, so a mismatch shows which line is on which pin, and the order
// typed by the user does not matter.
void tst_TypingModules::familyOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(lcd::Module, module);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, wiring);
    QFETCH(int, leds);
    const CommandLine options = readCommandLine(arguments);
    QCOMPARE(options.outcome(), CommandLine::Run);
    QCOMPARE(options.module(), module);
    QCOMPARE(options.firstAddress(), first);
    QCOMPARE(options.lastAddress(), last);
    QCOMPARE(QString::fromStdString(backpack::notation(options.wiring())), wiring);
    QCOMPARE(options.ledAddress(), leds);
}

// The messages leave out the program name in front and the help hint behind, which the test adds.
void tst_TypingModules::badFamilyOrWiringRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such family") << QStringList{"--module", "pcf8575"}
                                    << "bad module 'pcf8575' for --module: give one of pcf8574, mcp23008, mcp23017, "
                                       "aip31068, st7032";
    // Family names are case-sensitive; the message repeats the word as it was typed.
    QTest::newRow("a family in upper case") << QStringList{"--module=MCP23017"}
                                            << "bad module 'MCP23017' for --module: give one of pcf8574, mcp23008, "
                                               "mcp23017, aip31068, st7032";
    QTest::newRow("--module without a value") << QStringList{"--module"} << "option '--module' needs a value";
    QTest::newRow("--module twice") << QStringList{"--module", "mcp23008", "--module", "mcp23017"}
                                    << "option '--module' is given more than once";
    // Neither x nor y is a wiring, yet the repetition is what gets reported.
    QTest::newRow("--wiring twice") << QStringList{"--wiring", "x", "--wiring", "y"}
                                    << "option '--wiring' is given more than once";
    QTest::newRow("--wiring without a value") << QStringList{"--wiring"} << "option '--wiring' needs a value";
    QTest::newRow("a native controller has no pins")
        << QStringList{"--module", "st7032", "--wiring", "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7"}
        << "option '--wiring' is for the expanders' pins: an st7032 controller has none";
    QTest::newRow("--rgb beside an expander") << QStringList{"--module", "mcp23017", "--rgb", "0x62"}
                                              << "option '--rgb' is for a native controller's RGB module (--module "
                                                 "aip31068 or st7032), not the mcp23017";
    // With no --module the default family applies, so the message names the pcf8574.
    QTest::newRow("--rgb without --module") << QStringList{"--rgb", "0x60"}
                                            << "option '--rgb' is for a native controller's RGB module (--module "
                                               "aip31068 or st7032), not the pcf8574";
    QTest::newRow("--rgb that is no address") << QStringList{"--module", "st7032", "--rgb", "sixty"}
                                              << "bad address 'sixty' for --rgb: give the LED driver's address, "
                                                 "hexadecimal (0x62) or decimal (98)";
    // 0x78 is one above the highest address accepted, 0x77.
    QTest::newRow("--rgb at a reserved address") << QStringList{"--module", "st7032", "--rgb=0x78"}
                                                 << "address '0x78' for --rgb is out of range: give 0x03 to 0x77";
    QTest::newRow("--rgb twice") << QStringList{"--module", "st7032", "--rgb", "0x60", "--rgb", "0x62"}
                                 << "option '--rgb' is given more than once";
    QTest::newRow("pin 8 on the MCP23008")
        << QStringList{"--module", "mcp23008", "--wiring", "rs=8,rw=0,en=2,bl=7,d4=3,d5=4,d6=5,d7=6"}
        << "bad wiring 'rs=8,rw=0,en=2,bl=7,d4=3,d5=4,d6=5,d7=6': pin 8 of rs is not one of 0 to 7";
    // The same pin is accepted for rs on the MCP23017, so the limit depends on the family. The bad
    // pin is reported even though the other lines are not given.
    QTest::newRow("pin 15 on a PCF8574") << QStringList{"--wiring", "rs=15"}
                                         << "bad wiring 'rs=15': pin 15 of rs is not one of 0 to 7";
    // Pin 9 is in range for this family, so the clash itself is what gets refused.
    QTest::newRow("two lines on a pin of the MCP23017")
        << QStringList{"--module", "mcp23017", "--wiring", "rs=9,rw=9"}
        << "bad wiring 'rs=9,rw=9': rs and rw are both on pin 9";
}

// A refused command line must give exit status 2 and one line on stderr, with nothing on stdout.
void tst_TypingModules::badFamilyOrWiringRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CommandLine options = readCommandLine(arguments);
    QCOMPARE(options.outcome(), CommandLine::Error);
    // Both captures have to be in place before finish(), which is the call that prints.
    StdoutCapture err(stderr);
    StdoutCapture out;
    QCOMPARE(options.finish(), 2);
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(QString::fromLocal8Bit(err.text()),
             "lcd1602-typing: " + message + "; see 'lcd1602-typing --help'\n");
}

// The entry is the device list's text for the address, in decimal and then in hex: 0x27 is 39, so
// it reads "39: Device at 0x27".
void tst_TypingModules::typingOntoEachFamily_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Build>("build");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("entry");
    QTest::newRow("pcf8574") << QStringList() << Build(pcf8574Board) << 0x27 << "39: Device at 0x27";
    QTest::newRow("mcp23008") << QStringList{"--module", "mcp23008"} << Build(mcp23008Board) << 0x20
                              << "32: Device at 0x20";
    // The far end of the range 0x20 to 0x27, to show that probing goes all the way.
    QTest::newRow("mcp23008 at its last address") << QStringList{"--module", "mcp23008"} << Build(mcp23008Board)
                                                  << 0x27 << "39: Device at 0x27";
    QTest::newRow("mcp23017 plate") << QStringList{"--module", "mcp23017"} << Build(rgbPlate) << 0x20
                                    << "32: Device at 0x20";
    QTest::newRow("aip31068") << QStringList{"--module", "aip31068"} << Build(aip31068) << 0x3E
                              << "62: Device at 0x3e";
    QTest::newRow("st7032") << QStringList{"--module", "st7032"} << Build(st7032) << 0x3E << "62: Device at 0x3e";
    // The module's LED driver woken and lit white.
    QTest::newRow("aip31068 on an RGB module") << QStringList{"--module", "aip31068", "--rgb", "0x62"}
                                               << Build(aip31068Rgb) << 0x3E << "62: Device at 0x3e";
}

// Start-up probes the family's addresses, brings the module up through its
// transport and shows RDY; typing reaches the glass, the controller's
// timing kept and no line fought over.
void tst_TypingModules::typingOntoEachFamily()
{
    QFETCH(QStringList, arguments);
    QFETCH(Build, build);
    QFETCH(int, address);
    QFETCH(QString, entry);
    // Built before run() and owned by the test, so the script can inspect the module while the
    // tool uses it.
    std::unique_ptr<sim::Bus> bus = build(address);
    StdoutCapture out;
    QStringList listed;
    Seen atShow, afterTyping;
    QList<QByteArray> commandLine;
    for (const QString &a : arguments)
        commandLine << a.toLocal8Bit();
    const int status = run(
        {
            selectLine(LINE),
            inSetup([&](I2CSetup *s) {
                // The list is read before an entry is picked, so it holds just what the probe put
                // there.
                for (int i = 0; i < child<QListWidget>(s, "DevList")->count(); ++i)
                    listed << child<QListWidget>(s, "DevList")->item(i)->text();
                pick(s, "DevList", entry);
                click(s, "SelectButton");
            }),
            inTyping([&](LCD1602Dialog *w) {
                // Taken before the first key, so it shows the start-up state alone.
                atShow = look(*bus, address);
                auto *editor = child<QTextEdit>(w, "textEdit");
                QTest::keyClicks(editor, "hi");
                QTest::keyClick(editor, Qt::Key_Return);
                QTest::keyClicks(editor, "there");
                afterTyping = look(*bus, address);
                // Ends the tool, which lets run() return its status.
                click(w, "ExitButton");
            }),
        },
        commandLine);
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    QCOMPARE(out.text(), QByteArray());
    // Exactly two entries: the choice of no device and the one module on the bus. An extra address
    // that seemed to answer would fail here.
    QCOMPARE(listed, (QStringList{"-1: -- No LCD device --", entry}));

    // RDY stands in columns 6 to 8 of 16, which leaves the cursor in column 9.
    QCOMPARE(atShow.rows[0], std::string("      RDY       "));
    QCOMPARE(atShow.rows[1], std::string(16, ' '));
    QCOMPARE(atShow.cursorColumn, 9);
    QVERIFY(atShow.displayOn);
    QVERIFY(atShow.backlight);
    // The plate's three LEDs all lit, and the RGB module's: white.
    if (atShow.colour >= 0)
        QCOMPARE(atShow.colour, 0xFFFFFF);

    // The keys typed were lower case; the glass shows capitals, and Return moved on to the second
    // row.
    QCOMPARE(afterTyping.rows[0], std::string("HI              "));
    QCOMPARE(afterTyping.rows[1], std::string("THERE           "));
    // THERE fills columns 0 to 4, so the cursor waits in column 5.
    QCOMPARE(afterTyping.cursorColumn, 5);
    // These counts come from the last snapshot, so they cover start-up as well as typing.
    QCOMPARE(afterTyping.busy, 0);
    QCOMPARE(afterTyping.strobe, 0);
    QCOMPARE(afterTyping.conflicts, 0);
}

// Select acts as Home, Left and Right as theirs, Down as Clear; a button
// acts once however long it is held, and Up does nothing.
void tst_TypingModules::plateButtonsActAsTheWindowsButtons()
{
    // Must be at 0x20, the address press() uses.
    std::unique_ptr<sim::Bus> bus = rgbPlate(0x20);
    std::vector<Seen> seen;
    QString editorAfterDown;
    const int status = run(
        {
            selectLine(LINE),
            confirmDevice("32: Device at 0x20"),
            inTyping([&](LCD1602Dialog *w) {
                QTest::keyClicks(child<QTextEdit>(w, "textEdit"), "abc");
                press(*bus, w, Left, true);
                seen.push_back(look(*bus, 0x20));       // shifted left once
                // A poll with no change in between: the button is still down from the press
                // before, so it must not act again.
                QVERIFY(QMetaObject::invokeMethod(w, "pollButtons"));
                seen.push_back(look(*bus, 0x20));       // still held: no second shift
                press(*bus, w, Left, false);
                // Each press is followed by a release and each is polled, so the second press of
                // Right counts as a new one.
                press(*bus, w, Right, true);
                press(*bus, w, Right, false);
                press(*bus, w, Right, true);
                press(*bus, w, Right, false);
                seen.push_back(look(*bus, 0x20));       // right twice: one cell right of the start
                press(*bus, w, Up, true);
                press(*bus, w, Up, false);
                seen.push_back(look(*bus, 0x20));       // Up: as it was
                // The view stands one cell right of the start (shift 39), so Home has a visible
                // effect to undo.
                press(*bus, w, Select, true);
                press(*bus, w, Select, false);
                seen.push_back(look(*bus, 0x20));       // Home: the shift undone
                press(*bus, w, Down, true);
                press(*bus, w, Down, false);
                seen.push_back(look(*bus, 0x20));       // Clear
                // Read while the window still exists; the comparison waits until run() has
                // returned.
                editorAfterDown = child<QTextEdit>(w, "textEdit")->toPlainText();
                click(w, "ExitButton");
            }),
        },
        {"--module", "mcp23017"});
    QCOMPARE(status, 0);
    QVERIFY(scriptDone);
    // Checked before the loop below, which reads six snapshots by index.
    QCOMPARE(int(seen.size()), 6);
    // One row of text per snapshot, in the order taken: Left, Left held, Right twice, Up, Select,
    // Down.
    const char *expected[] = {"BC              ", "BC              ", " ABC            ", " ABC            ",
                              "ABC             ", "                "};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(QString::fromStdString(seen[size_t(i)].rows[0]), QString(expected[i]));
    // Down must empty the editor as well as the glass, as the Clear button does.
    QCOMPARE(editorAfterDown, QString());
    for (const Seen &s : seen) {
        QCOMPARE(s.busy, 0);
        QCOMPARE(s.conflicts, 0);
    }
}

// Creates no application object, since a process can have only one and the tool needs its own
// while run() shows its windows.
QTEST_APPLESS_MAIN(tst_TypingModules)
#include "tst_typingmodules.moc"
