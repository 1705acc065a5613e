// SPDX-License-Identifier: MIT
// The journal of the simulated bus: every open, selection, byte transfer and
// sleep of the code under test, in the order in which it happened, and the
// views of it that tests read.
#include "journal.h"

#include <chrono>
#include <cstdio>

namespace sim {

namespace {

// Events enter through record(), which appends at the back of a queue and drops from the front
// beyond the limit, so events(), trace() and sent() read oldest first. Times come from one
// monotonic clock: start() stores its reading and now() subtracts that, so start() must run before
// now() means elapsed time.
Nanos steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string describeEvent(const Event &e, std::size_t index)
{
    // Indexed by e.kind, so the names must stand in the order of the enumerators.
    static const char *const kinds[] = {"Open", "Select", "Send", "Receive", "Sleep", "Quick"};
    char item[96];
    int n = snprintf(item, sizeof item, "#%zu %s", index, kinds[e.kind]);
    auto add = [&](const char *format, auto... values) {
        // Appends at n, which counts the characters so far. The longest text, a Receive with every
        // number at its widest, is 77 characters, so n stays below the 96 of the buffer.
        n += snprintf(item + n, sizeof item - size_t(n), format, values...);
    };
    if (e.kind == Event::Sleep) {
        add(" %d us", e.value);
        return item;
    }
    add(" %d", e.line);
    if (e.address >= 0)
        add(":0x%02x", e.address);
    if (e.kind == Event::Send || e.kind == Event::Receive)
        add(" 0x%02x", e.value & 0xFF);
    if (e.kind == Event::Quick)
        add(" %s", e.value ? "read" : "write");
    if (e.error)
        add(" (errno %d)", e.error);
    return item;
}

void Journal::start()
{
    started = steadyNanos();
}

Nanos Journal::now() const
{
    return steadyNanos() - started;
}

void Journal::record(const Event &e)
{
    if (limit == 0)
        return;
    kept.push_back(e);
    if (kept.size() > limit)
        kept.pop_front();
}

std::vector<Event> Journal::events() const
{
    return std::vector<Event>(kept.begin(), kept.end());
}

std::string Journal::trace(int line, int address) const
{
    std::string out;
    char item[24];
    for (const Event &e : kept) {
        // Failed sends show here too, unlike in sent(), and sleeps show whatever the line: 0x08, a
        // sleep of 50, then 0x0C gives "08 [50] 0C".
        if (e.kind == Event::Send && e.line == line && e.address == address)
            snprintf(item, sizeof item, "%02X", e.value);
        else if (e.kind == Event::Sleep)
            snprintf(item, sizeof item, "[%d]", e.value);
        else
            continue;
        if (!out.empty())
            out += ' ';
        out += item;
    }
    return out;
}

std::vector<uint8_t> Journal::sent(int line, int address) const
{
    std::vector<uint8_t> bytes;
    for (const Event &e : kept)
        if (e.kind == Event::Send && e.line == line && e.address == address && !e.error)
            bytes.push_back(uint8_t(e.value));
    return bytes;
}

}  // namespace sim
