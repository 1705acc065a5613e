// SPDX-License-Identifier: MIT
// The journal of a simulated bus: its clock and the events it keeps, and
// the views of them that tests read. Not locked of its own: the bus holds
// its lock around every use. Internal to the simulator.
#ifndef SIM_JOURNAL_H
#define SIM_JOURNAL_H

#include "sim/bus.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

class Journal
{
public:
    // Starts the clock: event times count from here.
    void start();
    // When the clock started, on the monotonic clock, and the time since then.
    Nanos epoch() const { return started; }
    Nanos now() const;

    // Keeps only the latest `events` from now on (0: none).
    void setLimit(std::size_t events) { limit = events; }
    void record(const Event &e);
    std::vector<Event> events() const;
    void clear() { kept.clear(); }

    // The bytes sent to one device, in hex, with the sleeps in brackets.
    std::string trace(int line, int address) const;
    // The bytes that reached one device.
    std::vector<uint8_t> sent(int line, int address) const;

private:
    Nanos started = 0;
    std::deque<Event> kept;
    std::size_t limit = SIZE_MAX;
};

}  // namespace sim

#endif
