// SPDX-License-Identifier: MIT
#ifndef LOGFILE_H
#define LOGFILE_H

#include <QFile>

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
    bool open(const QString &path, QString *error);
    // Writes the operations executed since the last call.
    void follow();

private:
    const sim::Bus &bus;
    int line;
    int address;
    QFile file;
    std::uint64_t written = 0;
};

#endif
