// SPDX-License-Identifier: MIT
#ifndef BUSLOG_H
#define BUSLOG_H

// Readers of the simulated bus's journal: counts, the selected addresses,
// and the events that break a rule.
#include "sim/bus.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

inline int countTransfers(const std::vector<sim::Event> &log, sim::Event::Kind kind)
{
    int n = 0;
    for (const sim::Event &t : log)
        n += t.kind == kind;
    return n;
}

// The addresses selected on the bus, in order.
inline QList<int> selections(const std::vector<sim::Event> &log)
{
    QList<int> out;
    for (const sim::Event &t : log)
        if (t.kind == sim::Event::Select)
            out << t.address;
    return out;
}

// The events of log[from, to) that `allowed` rejects, one per line, the
// first ten of them; empty when every event keeps to the rule.
inline QString breaches(const std::vector<sim::Event> &log, size_t from, size_t to,
                        const std::function<bool(const sim::Event &)> &allowed)
{
    QStringList out;
    int total = 0;
    for (size_t i = from; i < to && i < log.size(); ++i) {
        if (allowed(log[i]))
            continue;
        if (++total <= 10)
            out << QString::fromStdString(sim::describeEvent(log[i], i));
    }
    if (total > 10)
        out << QString("... %1 more").arg(total - 10);
    return out.join('\n');
}

// A probe of the PCF8574 addresses may open device files, select the eight
// expander addresses and read from them, and nothing else.
inline bool probing(const sim::Event &t)
{
    switch (t.kind) {
    case sim::Event::Open:
        return true;
    case sim::Event::Select:
    case sim::Event::Receive:
        return t.address >= 0x20 && t.address <= 0x27;
    default:
        return false;
    }
}

#endif
