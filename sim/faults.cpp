// SPDX-License-Identifier: MIT
// Faults of the wire and the module that a test switches on while the code
// under test runs: an unplugged module, selections refused, a contact that
// is lost for a stretch of transfers and then made again, a module that
// loses its power and gets it back.
#include "sim/bus.h"

namespace sim {

void Bus::failTransfers(int line, int error, long after)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines[line].failError = error;
    lines[line].failAfter = after;
    lines[line].failCount = -1;
}

void Bus::restoreTransfers(int line)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines[line].failAfter = -1;
}

void Bus::refuseSelect(int line, int error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines[line].selectError = error;
}

void Bus::failTransfersBetween(int line, long first, long last, int error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Line &l = lines[line];
    l.failError = error;
    l.failAfter = last < first ? -1 : first;
    l.failCount = last - first + 1;
}

void Bus::powerCycle(int line, int address)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto l = lines.find(line);
    if (l == lines.end())
        return;
    auto d = l->second.devices.find(address);
    if (d != l->second.devices.end())
        d->second->powerCycle(now());
}

}  // namespace sim
