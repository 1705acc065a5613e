// SPDX-License-Identifier: MIT
#ifndef FRAMESFILE_H
#define FRAMESFILE_H

#include "glassstates.h"
#include "streamfile.h"

#include "sim/hd44780model.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {
class Bus;
}

// The states that the glass of one display module went through, written
// to a file as JSON Lines while the program runs: one object for each
// state that the glass held for GlassStates::SETTLE_TIME (20 ms) or
// longer, and at the end the one it shows then, unless that was the last
// written:
//   {"time":1.25,"rows":["Count: 3        ",""],"display":true,"backlight":true,
//    "cursor":{"mode":"off","row":null,"column":null}}
// "time" is when the glass began to show it, in seconds since the bus was
// made; rows and cursor as the report gives them; "module" the family,
// "backlight-colour" an RGB backlight's "#RRGGBB" and "buttons" the names
// of those held down, on a module that has them.
class FramesFile
{
public:
    FramesFile(sim::Bus &bus, int line, int address);
    ~FramesFile();
    FramesFile(const FramesFile &) = delete;
    FramesFile &operator=(const FramesFile &) = delete;

    // Opens (and empties) the file and follows the module's glass from
    // then on; false, with the reason, if it cannot.
    bool open(const QByteArray &path, QString *error);
    // Follows the module's glass from now on, with or without a file, for
    // what judges its states; they are read under the bus's lock.
    void watch();
    const GlassStates &states() const { return glass; }
    // Writes the states that have settled since the last call.
    void follow();
    // Writes them, and the state shown now; closes the file. False if any
    // of it could not be written.
    bool finish();

    // One state as its line; the module's family and its buttons' names
    // where they are known.
    static QByteArray line(const GlassStates::Shown &shown, sim::RomCode rom, const QString &family = QString(),
                           const std::vector<std::string> &buttons = {});

private:
    void write(const GlassStates::Shown &shown, sim::RomCode rom, QByteArray &text);

    sim::Bus &bus;
    int lineNumber;
    int address;
    StreamFile file{"frames"};
    GlassStates glass;
    bool watching = false;
    std::uint64_t taken = 0;            // settled states of the glass taken
    GlassStates::Shown last;     // the state written last
    bool written = false;
    QString family;                     // the module's, as the frames name it
    std::vector<std::string> buttonNames;
};

#endif
