// SPDX-License-Identifier: MIT
#ifndef FRAMESFILE_H
#define FRAMESFILE_H

#include "streamfile.h"

#include "sim/devices.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace sim {
class Bus;
}

// The states that the glass of one display module went through, written
// to a file as JSON Lines while the program runs: one object for each
// state that the glass held for Lcd1602Module::SETTLE_TIME (20 ms) or
// longer, and at the end the one it shows then, unless that was the last
// written:
//   {"time":1.25,"rows":["Count: 3        ",""],"display":true,"backlight":true,
//    "cursor":{"mode":"off","row":null,"column":null}}
// "time" is when the glass began to show it, in seconds since the bus was
// made; rows and cursor as the report gives them.
class FramesFile
{
public:
    FramesFile(const sim::Bus &bus, int line, int address);

    // Opens (and empties) the file; false, with the reason, if it cannot.
    bool open(const QString &path, QString *error) { return file.open(path, error); }
    // Writes the states that have settled since the last call.
    void follow();
    // Writes them, and the state shown now; closes the file. False if any
    // of it could not be written.
    bool finish();

    // One state as its line.
    static QByteArray line(const sim::Lcd1602Module::Shown &shown, sim::RomCode rom);

private:
    void write(const sim::Lcd1602Module::Shown &shown, sim::RomCode rom, QByteArray &text);

    const sim::Bus &bus;
    int lineNumber;
    int address;
    StreamFile file{"frames"};
    std::uint64_t taken = 0;            // settled states of the module taken
    sim::Lcd1602Module::Shown last;     // the state written last
    bool written = false;
};

#endif
