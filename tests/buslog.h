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

inline int countTransfers(const std::vector<sim::Transfer> &log, sim::Transfer::Kind kind)
{
    int n = 0;
    for (const sim::Transfer &t : log)
        n += t.kind == kind;
    return n;
}

// The addresses selected on the bus, in order.
inline QList<int> selections(const std::vector<sim::Transfer> &log)
{
    QList<int> out;
    for (const sim::Transfer &t : log)
        if (t.kind == sim::Transfer::Select)
            out << t.address;
    return out;
}

// The events of log[from, to) that `allowed` rejects, one per line, the
// first ten of them; empty when every event keeps to the rule.
inline QString breaches(const std::vector<sim::Transfer> &log, size_t from, size_t to,
                        const std::function<bool(const sim::Transfer &)> &allowed)
{
    QStringList out;
    int total = 0;
    for (size_t i = from; i < to && i < log.size(); ++i) {
        if (allowed(log[i]))
            continue;
        if (++total <= 10)
            out << QString::fromStdString(sim::describeTransfer(log[i], i));
    }
    if (total > 10)
        out << QString("... %1 more").arg(total - 10);
    return out.join('\n');
}

// A probe of the PCF8574 addresses may open device files, select the eight
// expander addresses and read from them, and nothing else.
inline bool probing(const sim::Transfer &t)
{
    switch (t.kind) {
    case sim::Transfer::Open:
        return true;
    case sim::Transfer::Select:
    case sim::Transfer::Receive:
        return t.address >= 0x20 && t.address <= 0x27;
    default:
        return false;
    }
}

#endif
