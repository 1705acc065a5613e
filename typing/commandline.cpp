// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "arguments.h"
#include "displayserver.h"
#include "i2c/i2cbus.h"
#include "optiontext.h"
#include "lcd/romtables.h"
#include "lcd/wiring.h"

#include <QStringList>

#include <cstdio>

namespace {

// Goes into the messages here and to answerRequest() and optiontext::manualLine(), but usage()
// spells the name out in its first line too, so a rename has to change both.
const char PROGRAM[] = "lcd1602-typing";

// Qt's documented options (QGuiApplication, QApplication and the X11
// platform), which Qt takes with one dash or two and removes from the
// command line: those followed by a value, those without one, and those
// whose value follows '=' in the same argument.
const QStringList QT_WITH_VALUE = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "title", "icon", "name", "visual",
};
// A name listed here passes without its next argument being taken. An option with a value must not
// be added here, or read() would meet that value as an unexpected argument.
const QStringList QT_WITHOUT_VALUE = {"reverse", "testability", "widgetcount", "nograb", "dograb"};
// style and stylesheet stand in QT_WITH_VALUE as well, because both "-style fusion" and
// "-style=fusion" are accepted; qmljsdebugger is known in the '=' form only.
const QStringList QT_WITH_ASSIGNED_VALUE = {"style", "stylesheet", "qmljsdebugger"};

// A variable that is set to nothing counts as not set, so an empty DISPLAY does not make a run
// look possible.
bool nonEmpty(const char *variable)
{
    return !qEnvironmentVariableIsEmpty(variable);
}

}  // namespace

// Parsing is complete once the object exists, but a result of Run then means only that a display
// is named somewhere. checkDisplayServer() tests that, and finish() turns the result into an exit
// status.
CommandLine::CommandLine(int argc, char **argv)
{
    read(argc, argv);
}

// Goes through the arguments once, then settles what depends on several of them, then picks one
// result. --help and --version are only noted in the loop, so a bad option after them still ends
// as Error.
void CommandLine::read(int argc, char **argv)
{
    bool help = false;
    bool version = false;
    // The loop stops at the first problem, so that one is reported and no later argument
    // overwrites its message.
    for (Arguments args(argc, argv); !args.atEnd() && message.isEmpty(); args.next()) {
        const QString arg = QString::fromLocal8Bit(args.current().c_str());
        QString value;
        if (args.isHelp()) {
            help = true;
        } else if (args.isVersion()) {
            version = true;
        } else if (args.is("--addresses")) {
            if (optionValue(args, &addressesGiven, &value))
                readAddresses(value);
        } else if (args.is("--rom")) {
            // No flag is passed, so --rom may be repeated: each value is read in turn, and with
            // "--rom A02 --rom A00" the last one, A00, counts. The other options of this program
            // refuse a second use.
            if (optionValue(args, nullptr, &value))
                readRom(value);
        } else if (args.is("--module")) {
            if (optionValue(args, &moduleGiven, &value))
                readModule(value);
        } else if (args.is("--rgb")) {
            if (optionValue(args, &rgbGiven, &value))
                readRgb(value);
        } else if (args.is("--wiring")) {
            // Only the text is kept here. Which pins are valid depends on the module, and --module
            // may still follow on the line, so applyModule() reads it.
            optionValue(args, &wiringGiven, &wiringText);
        } else if (!arg.startsWith(QLatin1Char('-'))) {
            // Values of options do not get here, since optionValue() and readQtOption() have
            // already taken them from args; what is left is a stray word.
            message = QStringLiteral("unexpected argument '%1': %2 takes options only").arg(arg, PROGRAM);
        } else {
            readQtOption(arg, args);
        }
    }

    // Needs the whole line read, and is skipped after a problem so that it cannot replace the
    // first message.
    if (message.isEmpty())
        applyModule();
    // The order sets the precedence: an error wins over help, help over version, and all three
    // over the display test, so "--version --help" gives Help and both work without a display. One
    // display named by option or environment is enough for Run; "-platform offscreen" does it with
    // DISPLAY unset.
    if (!message.isEmpty())
        result = Error;
    else if (help)
        result = Help;
    else if (version)
        result = Version;
    else if (platformGiven || nonEmpty("QT_QPA_PLATFORM") || displayGiven || nonEmpty("DISPLAY")
             || nonEmpty("WAYLAND_DISPLAY"))
        result = Run;
    else
        result = NoDisplay;
}

// The value of the current option: after its '=' or the next argument. False,
// with `message` saying why, when it has none or when it is given again
// while *given (null: it may be).
bool CommandLine::optionValue(Arguments &args, bool *given, QString *value)
{
    // A null `given` skips this test, which is how a repeatable option is marked.
    if (given && *given) {
        message = QStringLiteral("option '%1' is given more than once").arg(QString::fromStdString(args.name()));
        return false;
    }
    if (given)
        *given = true;
    std::string text, problem;
    if (!args.value(&text, &problem)) {
        message = QString::fromStdString(problem);
        return false;
    }
    *value = QString::fromLocal8Bit(text.c_str());
    return true;
}

// One of Qt's options, left for Qt; its value, when it has one of its own,
// is the next argument, which `args` then passes.
void CommandLine::readQtOption(const QString &arg, Arguments &args)
{
    // Strips one dash or two, so "-platform" and "--platform" both become "platform" for the
    // lists.
    const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    if (QT_WITHOUT_VALUE.contains(name))
        return;
    // "style=fusion" is looked up as "style" and carries its value along, so no further argument
    // is taken. "platform=xcb" fails here and is refused below as unknown, because platform is not
    // in this list.
    if (name.contains(QLatin1Char('=')) && QT_WITH_ASSIGNED_VALUE.contains(name.section(QLatin1Char('='), 0, 0)))
        return;
    if (!QT_WITH_VALUE.contains(name)) {
        message = QString::fromLocal8Bit(Arguments::unknownOption(args.current()).c_str());
        return;
    }
    std::string next, problem;
    // The value is taken even for options that are of no use here: without this, the 800x600 of
    // "-geometry 800x600" would come up next as an unexpected argument.
    if (!args.value(&next, &problem)) {
        message = QString::fromStdString(problem);
        return;
    }
    // Of Qt's options only these two are remembered: read() needs to know that a display was
    // named, and checkDisplayServer() passes the names on.
    if (name == QLatin1String("platform")) {
        platformGiven = true;
        platformName = QString::fromLocal8Bit(next.c_str());
    } else if (name == QLatin1String("display")) {
        displayGiven = true;
        displayName = QString::fromLocal8Bit(next.c_str());
    }
}

// FIRST-LAST or one address, any that a device may have; on a bad value,
// `message` says why.
void CommandLine::readAddresses(const QString &value)
{
    // Keeps applyModule() from replacing this range with the module family's own.
    addressesGiven = true;
    const std::string problem = optiontext::addressesProblem(value.toStdString(), &first, &last);
    if (!problem.empty())
        message = QString::fromStdString(problem);
}

// A00 or A02; on another name, `message` says why.
void CommandLine::readRom(const QString &value)
{
    // The qualified name is the lookup function, the plain one the member that it fills.
    if (!hd44780::romCode(value.toStdString(), &romCode))
        message = QStringLiteral("bad character ROM '%1' for --rom: give A00 or A02").arg(value);
}

// One of the families; on another name, `message` says why.
void CommandLine::readModule(const QString &value)
{
    if (!lcd::moduleKind(value.toStdString(), &moduleKind))
        message = QStringLiteral("bad module '%1' for --module: give one of %2")
                      .arg(value, QString::fromStdString(lcd::moduleNames()));
}

// The LED driver's address, by the one rule for an address; on a bad
// value, `message` says why.
void CommandLine::readRgb(const QString &value)
{
    // Checks the address alone. Whether the chosen module can have an LED driver is left to
    // applyModule(), since --module may come later on the line.
    switch (i2cbus::parseAddress(value.toStdString(), i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS,
                                 &leds)) {
    case i2cbus::Parse::Malformed:
        message = QStringLiteral("bad address '%1' for --rgb: give the LED driver's address, hexadecimal (0x62) or "
                                 "decimal (98)").arg(value);
        break;
    case i2cbus::Parse::OutOfRange:
        message = QString::fromStdString(optiontext::deviceOutOfRange("--rgb", value.toStdString()));
        break;
    case i2cbus::Parse::Valid:
        break;
    }
}

// Settles what depends on the module's family, after all options are read, so that their order on
// the command line does not matter. It returns at the first conflict, with `message` set, which
// read() turns into Error.
void CommandLine::applyModule()
{
    // For example, "--rgb 0x62 --module mcp23017" is refused here although the address itself is
    // valid.
    if (rgbGiven && !lcd::isNative(moduleKind)) {
        message = QStringLiteral("option '--rgb' is for a native controller's RGB module (--module aip31068 or "
                                 "st7032), not the %1").arg(QLatin1String(lcd::moduleName(moduleKind)));
        return;
    }
    // The family's range is only a default: with --module st7032 alone it is 0x3e, as usage()
    // says, while a range from --addresses stays as given.
    if (!addressesGiven) {
        first = lcd::firstAddress(moduleKind);
        last = lcd::lastAddress(moduleKind);
    }
    // Set before the test for --wiring, so that a run without that option still has its family's
    // pins.
    pinWiring = lcd::defaultWiring(moduleKind);
    if (!wiringGiven)
        return;
    if (lcd::isNative(moduleKind)) {
        message = QStringLiteral("option '--wiring' is for the expanders' pins: an %1 controller has none")
                      .arg(QLatin1String(lcd::moduleName(moduleKind)));
        return;
    }
    std::string problem;
    // The highest pin comes from the family: 15 on the mcp23017 and 7 on the other expanders, by
    // usage(), so pin 8 is in range on the former only.
    if (!backpack::readWiring(wiringText.toStdString(), lcd::highestPin(moduleKind), &pinWiring, &problem))
        message = QString::fromStdString(problem);
}

// Replaces the guess made by read() with the outcome of displayserver::check(). It has to run
// before finish(), which reports whatever result stands by then.
void CommandLine::checkDisplayServer()
{
    // Help, Version, Error and NoDisplay stay as they are, and no server is checked for them.
    if (result != Run)
        return;
    const displayserver::Verdict verdict =
        displayserver::check(platformName.toLocal8Bit().toStdString(), displayName.toLocal8Bit().toStdString());
    // A status other than these two leaves the result at Run.
    if (verdict.status == displayserver::Status::NoneNamed) {
        result = NoDisplay;
    } else if (verdict.status == displayserver::Status::Unreachable) {
        result = Unreachable;
        message = QString::fromLocal8Bit(verdict.problem.c_str());
    }
    // Stored for every verdict, a failed one included, so result has to be looked at before the
    // connection is used.
    server = verdict.connection;
    serverName = verdict.server;
}

// Gives -1 when the program should go on, and otherwise the status to exit with: 1 for both
// display failures, and what answerRequest() returns for the rest.
int CommandLine::finish() const
{
    switch (result) {
    case Run:
        return -1;
    case Help:
        return answerRequest(PROGRAM, Request::Help, usage().toLocal8Bit().toStdString(), std::string());
    case Version:
        return answerRequest(PROGRAM, Request::Version, std::string(), std::string());
    case Error:
        return answerRequest(PROGRAM, Request::Refused, std::string(), message.toLocal8Bit().toStdString());
    case NoDisplay:
        fprintf(stderr, "%s: no display server to open windows on (neither DISPLAY nor WAYLAND_DISPLAY is set): "
                        "windows need a desktop session, on the Pi's desktop or over ssh -X\n", PROGRAM);
        return 1;
    case Unreachable:
        // Here `message` holds the problem that checkDisplayServer() found, not a command line
        // error.
        fprintf(stderr, "%s: %s: windows need a desktop session, on the Pi's desktop or over ssh -X\n", PROGRAM,
                qPrintable(message));
        return 1;
    }
    // Reached only with a result outside the cases above, since each of them returns; without it
    // the function could end without a value.
    return -1;
}

// The text has two places to fill: %1, the range of device addresses, under --addresses, and %2,
// the manual line, at the end. Both go into one arg() call, which replaces them in a single pass,
// so a '%' in the first text is not taken for a marker. A new '%' followed by a digit in the help
// would be.
QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: lcd1602-typing [--module KIND] [--wiring LIST] [--rgb ADDR]\n"
        "                      [--addresses FIRST-LAST|ADDRESS] [--rom A00|A02]\n"
        "                      [QT OPTION]...\n"
        "Mirrors what is typed, upper-cased, onto a 16x2 character LCD (HD44780)\n"
        "behind a PCF8574 or PCF8574A I2C backpack, or another I2C module\n"
        "(--module). A dialog lists the I2C bus lines, probes the chosen one and\n"
        "lists the devices that answered; the one picked is brought up and shows\n"
        "RDY, and the typing window then shows the text on the display and in a\n"
        "label.\n"
        "\n"
        "Options:\n"
        "  --module KIND           the module's family: pcf8574 (a PCF8574 or\n"
        "                          PCF8574A backpack, the default), mcp23008 (the\n"
        "                          MCP23008 backpack), mcp23017 (the RGB plate\n"
        "                          with five buttons, which then act as Home,\n"
        "                          Left, Right and Clear), aip31068 or st7032 (a\n"
        "                          controller with an I2C interface of its own,\n"
        "                          probed at 0x3e)\n"
        "  --wiring LIST           the expander's pins, as\n"
        "                          rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7 (the\n"
        "                          PCF8574 default); pins 0-7, on the mcp23017\n"
        "                          0-15 (GPA0-GPA7, then GPB0-GPB7)\n"
        "  --rgb ADDR              a native controller's RGB module: its PCA9633\n"
        "                          LED driver at ADDR (0x60 or 0x62), lit white\n"
        "  --addresses FIRST-LAST  probe these addresses, in ascending order,\n"
        "                          instead of the family's: 0x20-0x27 (PCF8574,\n"
        "                          MCP23008, MCP23017), 0x3e (native); 0x38-0x3f for\n"
        "                          a PCF8574A backpack. Each is hexadecimal (0x3f)\n"
        "                          or decimal (63), %1; blanks around\n"
        "                          it are ignored, a leading zero (063) is\n"
        "                          refused. One ADDRESS probes that one alone.\n"
        "                          Given once\n"
        "  --rom A00|A02           the display controller's character ROM: A00,\n"
        "                          the usual Japanese font (default), or A02,\n"
        "                          the European font (Latin-1 letters, Greek\n"
        "                          and Cyrillic capitals); each typed character\n"
        "                          goes as its code there, or as a full block\n"
        "                          (on A02, which has none, a black circle)\n"
        "  -h, --help              show this help and exit\n"
        "      --version           show the version and exit\n"
        "\n"
        "Qt's own options are accepted too, with one dash or two: -platform NAME,\n"
        "-style NAME, -stylesheet FILE, -display HOST:SCREEN, -geometry WxH+X+Y,\n"
        "-reverse and the others of QApplication.\n"
        "\n"
        "Windows need a display server: run it in a desktop session (on a\n"
        "Raspberry Pi, its own desktop, or over ssh -X).\n"
        "Exit status: 0 when ended with Exit or by closing the window, 1 without\n"
        "a display server, 2 for a bad command line.\n"
        "%2")
        .arg(QString::fromStdString(optiontext::addressRange(i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS)),
             QString::fromStdString(optiontext::manualLine(PROGRAM)));
}
