// SPDX-License-Identifier: MIT
#ifndef LOGFILE_H
#define LOGFILE_H

#include "outputfile.h"

#include <QString>

#include <cstdint>

namespace sim {
class Bus;
}

// The decoded instruction log of one display module written to a file as
// it grows, one line per operation as the window's log shows it. Only the
// operations not yet written are taken from the module each time.
class LogFile
{
public:
    LogFile(const sim::Bus &bus, int line, int address);

    // Opens (and empties) the file; false, with the reason, if it cannot.
    // A symbolic link at the path is not followed.
    bool open(const QString &path, QString *error);
    // Writes the operations executed since the last call. A write that
    // fails is said at once, and the log stops there.
    void follow();
    // Closes the file; false if any of the log could not be written.
    bool finish();

private:
    const sim::Bus &bus;
    int line;
    int address;
    void fail(const QString &error);

    QString name;
    OutputFile file;
    bool failed = false;
    std::uint64_t written = 0;
};

#endif
