// SPDX-License-Identifier: MIT
#ifndef LOGFEED_H
#define LOGFEED_H

#include "sim/bus.h"

#include <QString>

#include <cstdint>
#include <vector>

// One line of the log: an operation of the display module, marked when it
// broke a rule of the controller's timing, or a message to an address
// where nothing answered ("No answer at 0x26").
struct LogEntry {
    QString text;
    bool marked = false;

    static LogEntry of(const sim::Hd44780::Operation &op, sim::RomCode rom);
    static LogEntry unanswered(const sim::Event &message);
};

// What the log takes from the bus at each look: the display module's
// operations executed since the look before and the messages of its line
// that no device answered since then, in the order of their times.
class LogFeed
{
public:
    LogFeed(const sim::Bus &bus, int line);

    // Called inside Bus::inspect of the module, so that both are taken at
    // one instant. Appends the new lines to `out`; gives how many were no
    // longer kept by the simulator.
    std::uint64_t take(const sim::DisplayModule &module, std::vector<LogEntry> &out);

private:
    const sim::Bus &bus;
    int line;
    std::uint64_t operations = 0;       // operations of the module taken
    std::uint64_t unanswered = 0;       // unanswered messages of the line taken
};

#endif
