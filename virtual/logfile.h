// SPDX-License-Identifier: MIT
#ifndef LOGFILE_H
#define LOGFILE_H

#include "logfeed.h"
#include "streamfile.h"

#include <QString>

namespace sim {
class Bus;
}

// The decoded instruction log of one display module written to a file as
// it grows, one line per operation, and per message that nothing answered,
// as the window's log shows it. Only the lines not yet written are taken
// from the bus each time.
class LogFile
{
public:
    LogFile(const sim::Bus &bus, int line, int address);

    // Opens (and empties) the file; false, with the reason, if it cannot.
    // A symbolic link at the path is not followed.
    bool open(const QByteArray &path, QString *error) { return file.open(path, error); }
    // Writes the lines since the last call. A write that fails is said at
    // once, and the log stops there.
    void follow();
    // Closes the file; false if any of the log could not be written.
    bool finish() { return file.finish(); }

private:
    const sim::Bus &bus;
    int line;
    int address;
    LogFeed feed;
    StreamFile file{"log"};
};

#endif
