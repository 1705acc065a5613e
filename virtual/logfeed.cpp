// SPDX-License-Identifier: MIT
#include "logfeed.h"

#include "operationtext.h"

#include "lcd/hex.h"

// Merges a module's operations and its line's unanswered messages into log lines by time. The feed
// keeps a running count for each source and asks only for what came after it, so every take must
// move both counts on.
LogEntry LogEntry::of(const sim::Hd44780::Operation &op, sim::RomCode rom)
{
    return {logLine(op, rom), op.early || op.strobeViolation};
}

LogEntry LogEntry::unanswered(const sim::Event &message)
{
    return {QStringLiteral("%1 s  No answer at 0x%2")
                .arg(message.time / 1e9, 10, 'f', 6)
                .arg(QString::fromStdString(lcd::hex(unsigned(message.address))))};
}

LogFeed::LogFeed(const sim::Bus &bus, int line) : bus(bus), line(line)
{
}

std::uint64_t LogFeed::take(const sim::DisplayModule &module, std::vector<LogEntry> &out)
{
    const sim::Hd44780 &lcd = module.controller();
    std::vector<sim::Hd44780::Operation> ops;
    std::vector<sim::Event> naks;
    const std::uint64_t missedOperations = lcd.operationsSince(operations, ops);
    operations = lcd.operationCount();
    const std::uint64_t missedNaks = bus.unansweredSince(line, unanswered, naks);
    // Missed messages count as taken too: 3 missed and 5 fetched move it by 8, so none is reported
    // twice.
    unanswered += missedNaks + naks.size();
    std::size_t n = 0;
    for (const sim::Hd44780::Operation &op : ops) {
        // At equal times the operation goes first.
        for (; n < naks.size() && naks[n].time < op.time; ++n)
            out.push_back(LogEntry::unanswered(naks[n]));
        out.push_back(LogEntry::of(op, lcd.romCode()));
    }
    for (; n < naks.size(); ++n)
        out.push_back(LogEntry::unanswered(naks[n]));
    return missedOperations + missedNaks;
}
