// SPDX-License-Identifier: MIT
#ifndef COMMANDLINE_H
#define COMMANDLINE_H

// The tool's own command line, read before the application object exists,
// so that --help, --version, a bad command line and a missing display
// server are answered without any window or display:
//
//   lcd1602-typing [--module KIND] [--wiring LIST] [--rgb ADDR]
//                  [--addresses FIRST-LAST] [--rom A00|A02] [QT OPTION]...
//   lcd1602-typing --help | --version
//
// Qt's documented options of QGuiApplication and QApplication (-platform,
// -style, -stylesheet, -display, -geometry, ...) are taken, with one dash
// or two, and left for Qt; anything else is an error.
#include "arguments.h"
#include "i2c/pcf8574.h"
#include "lcd/backpack.h"
#include "lcd/hd44780.h"
#include "lcd/modules.h"

#include <QString>

#include <memory>
#include <string>

class CommandLine
{
public:
    // What the program does after reading its command line.
    enum Outcome {
        Run,            // open the windows
        Help,           // print the usage, exit 0
        Version,        // print the version, exit 0
        Error,          // print the error, exit 2
        NoDisplay,      // no display server to open windows on, exit 1
        Unreachable,    // the display server named cannot be reached, exit 1
    };

    // Reads the arguments after the program's name; whether a display
    // server is there comes from DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM
    // and the -platform and -display options.
    CommandLine(int argc, char **argv);

    Outcome outcome() const { return result; }

    // For Run: connects to the display server that Qt would use, and makes
    // the outcome NoDisplay or Unreachable where there is none to reach.
    // The connection stays open until releaseDisplayServer(), to be called
    // once Qt has connected (see displayserver::Verdict).
    void checkDisplayServer();
    void releaseDisplayServer() { server.reset(); }
    // The display server that the windows open on, as a user names it.
    const std::string &displayServer() const { return serverName; }
    // The probed addresses, first and last included: the module family's
    // (0x20 to 0x27, a native controller's 0x3E) unless --addresses says
    // otherwise.
    int firstAddress() const { return first; }
    int lastAddress() const { return last; }
    // The display controller's character ROM: A00 unless --rom says otherwise.
    hd44780::RomCode rom() const { return romCode; }
    // The module's family, a PCF8574 backpack unless --module says
    // otherwise, and its expander's wiring: the family's own unless
    // --wiring says otherwise.
    lcd::Module module() const { return moduleKind; }
    backpack::Wiring wiring() const { return pinWiring; }
    // The address of a native controller's RGB LED driver (--rgb), -1 for
    // none.
    int ledAddress() const { return leds; }

    // For any outcome but Run: prints what it calls for (usage and version
    // on standard output, a message on standard error) and gives the exit
    // status. Gives -1 for Run, printing nothing.
    int finish() const;

    static QString usage();

private:
    void read(int argc, char **argv);
    bool optionValue(Arguments &args, bool *given, QString *value);
    void readQtOption(const QString &arg, Arguments &args);
    void readAddresses(const QString &value);
    void readRom(const QString &value);
    void readModule(const QString &value);
    void readRgb(const QString &value);
    // The family's addresses and wiring, once the whole line is read.
    void applyModule();

    Outcome result = Run;
    QString message;            // the error or the unreachable server, without the program's name
    int first = PCF8574_FIRST;
    int last = PCF8574_LAST;
    hd44780::RomCode romCode = hd44780::RomCode::A00;
    lcd::Module moduleKind = lcd::Module::Pcf8574;
    backpack::Wiring pinWiring = backpack::COMMON_WIRING;
    bool moduleGiven = false;
    QString wiringText;         // --wiring's value, read once the family is known
    bool wiringGiven = false;
    int leds = -1;
    bool rgbGiven = false;
    bool addressesGiven = false;
    bool platformGiven = false;
    bool displayGiven = false;
    QString platformName;       // the values of -platform and -display
    QString displayName;
    std::shared_ptr<const int> server;     // the display server's connection
    std::string serverName;
};

#endif
