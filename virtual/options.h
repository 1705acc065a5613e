// SPDX-License-Identifier: MIT
#ifndef OPTIONS_H
#define OPTIONS_H

#include "checkoptions.h"

#include "sim/devices.h"
#include "sim/modules.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

// The command line of lcd1602-virtual:
//   lcd1602-virtual [--address ADDR] [--line N] [--device ADDR]... [--bus-speed HZ]
//                   [--size COLSxROWS] [--rom A00|A02]
//                   [--module KIND[@ADDR]]... [--rgb ADDR] [--press BUTTON@SECONDS[:HOLD]]...
//                   [--wiring LIST] [--rw-grounded] [--no-module] [--stuck-data DBn=L]
//                   [--backlight on-high|on-low] [--backlight-load] [--bus-fault timeout|io|sda-low]
//                   [--headless] [--report FILE] [--report-format text|json] [--log FILE]
//                   [--screenshot FILE] [--frames FILE]
//                   [--expect FILE] [--expect-line LINE]... [--fail-on-violation] [--timeout SECONDS]
//                   [--until EXPR]... [--fail-on EXPR]... [--junit FILE]
//                   [--screenshot FILE@SECONDS]... [--screenshot-on-failure FILE]
//                   [--isolation auto|required|off] [--node-group GROUP] [-- COMMAND ARGS...]
struct Options {
    enum class ReportFormat { ByName, Text, Json };
    // How the program is kept off the machine's own I2C buses: where it can
    // be done (a note where not), always (an error where not), or not.
    enum class Isolation { Auto, Required, Off };

    // A display module on the line: its family, address and what it is
    // made of; for a native controller the address of its PCA9633 (-1: none).
    struct Module {
        int address = 0x27;
        int ledAddress = -1;
        sim::ModuleSetup setup;
    };
    // A button of a module held down at `atMs` of the run for `holdMs`.
    struct Press {
        int address;
        int button;         // its index in the module's buttons
        int atMs;
        int holdMs;
    };

    int line = 1;
    int address = 0x27;             // the first module's
    std::vector<int> devices;       // plain devices beside the display
    std::map<int, uint8_t> deviceReads;     // --device ADDR=BYTE: what that device reads (else 0xFF)
    enum class BusFault { None, Timeout, Io, SdaLow };
    BusFault busFault = BusFault::None;     // a fault of the whole line
    long busSpeed = 100000;         // bits per second on the virtual wire
    sim::Glass glass;               // the module's glass, 16x2 by default
    sim::RomCode rom = sim::RomCode::A00;   // its controller's character ROM
    sim::Backpack backpack;         // its wiring and faults, for a PCF8574 one
    std::vector<Module> modules;    // every module on the line, the first one first; at least one
    std::vector<Press> presses;
    bool headless = false;          // no window
    QByteArray reportFile;             // what the display shows when COMMAND ends
    ReportFormat reportFormat = ReportFormat::ByName;   // ByName: JSON for a .json file
    QByteArray logFile;                // the decoded instruction log
    Isolation isolation = Isolation::Auto;
    QString nodeGroup;              // the group the line's node belongs to; empty: the user's own node
    bool outsideNodeGroup = false;  // the user who starts the display is not in nodeGroup
    QByteArray screenshotFile;      // a PNG picture of the glass when COMMAND ends
    QByteArray framesFile;          // the states the glass went through, as JSON Lines
    QByteArray expectFile;          // a report that the display must match when COMMAND ends
    bool failOnViolation = false;   // a timing violation fails the run
    CheckOptions checks;            // --until, --fail-on, --junit and the pictures at chosen moments
    int timeoutMs = 0;              // the run's wall time; 0: none
    QList<QByteArray> command;      // empty: the typing tool; as given, byte for byte
    bool help = false;
    bool version = false;
    QString error;                  // why the command line is refused

    // The arguments after the program's name, as the system gave them:
    // file names and the command are kept byte for byte, whatever their
    // encoding.
    static Options parse(const QList<QByteArray> &arguments);
    // The same, given as text in the locale's encoding.
    static Options parse(const QStringList &arguments);
    static QString usage();

    bool jsonReport() const;
};

// Exit statuses for a COMMAND that is not there, and for one that is there
// but cannot be started.
constexpr int NOT_FOUND = 127;
constexpr int CANNOT_START = 126;
// Exit statuses of the run's own: COMMAND succeeded, but the display did
// not hold what --expect asked or a timing violation came under
// --fail-on-violation; --timeout ended the run, as timeout(1)'s.
constexpr int CHECK_FAILED = 3;
constexpr int TIMED_OUT = 124;

#endif
