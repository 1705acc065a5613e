// SPDX-License-Identifier: MIT
#include "logfile.h"

#include "sim/bus.h"

#include <vector>

// Appends a module's new log lines to an open file, gathering them inside the bus's inspection and
// writing them after it.
LogFile::LogFile(const sim::Bus &bus, int line, int address) : bus(bus), line(line), address(address), feed(bus, line)
{
}

void LogFile::follow()
{
    // Returning before the take leaves the feed's counts where they were.
    if (!file.isOpen())
        return;
    std::vector<LogEntry> fresh;
    std::uint64_t missed = 0;
    bus.inspectModule(line, address, [&](const sim::DisplayModule &m) { missed = feed.take(m, fresh); });
    QByteArray text;
    if (missed)
        text += QStringLiteral("(%1 lines not kept by the simulator)\n").arg(missed).toUtf8();
    for (const LogEntry &entry : fresh)
        text += entry.text.toUtf8() + '\n';
    file.write(text);
}
