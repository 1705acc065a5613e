// SPDX-License-Identifier: MIT
// The journal of the simulated bus: every open, selection, byte transfer and
// sleep of the code under test, in the order in which it happened; the views
// of it that tests read, and their views of the display modules.
#include "sim/bus.h"

#include <chrono>
#include <cstdio>

namespace sim {

Bus *Bus::alive = nullptr;

namespace {

Nanos steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string describeTransfer(const Transfer &t, std::size_t index)
{
    static const char *const kinds[] = {"Open", "Select", "Send", "Receive", "Sleep", "Quick"};
    char item[96];
    int n = snprintf(item, sizeof item, "#%zu %s", index, kinds[t.kind]);
    auto add = [&](const char *format, auto... values) {
        n += snprintf(item + n, sizeof item - size_t(n), format, values...);
    };
    if (t.kind == Transfer::Sleep) {
        add(" %d us", t.value);
        return item;
    }
    add(" %d", t.line);
    if (t.address >= 0)
        add(":0x%02x", t.address);
    if (t.kind == Transfer::Send || t.kind == Transfer::Receive)
        add(" 0x%02x", t.value & 0xFF);
    if (t.kind == Transfer::Quick)
        add(" %s", t.value ? "read" : "write");
    if (t.error)
        add(" (errno %d)", t.error);
    return item;
}

void Bus::startJournal()
{
    epoch = steadyNanos();
    owner = std::this_thread::get_id();
    alive = this;
}

Nanos Bus::now() const
{
    return steadyNanos() - epoch;
}

void Bus::record(Transfer t)
{
    if (journalLimit == 0)
        return;
    events.push_back(t);
    if (events.size() > journalLimit)
        events.pop_front();
}

void Bus::noteSleep(unsigned microseconds)
{
    Bus *bus = alive;
    // Zero-length sleeps are umockdev's own polling; other threads are not
    // the code under test.
    if (!bus || microseconds == 0 || std::this_thread::get_id() != bus->owner)
        return;
    std::lock_guard<std::recursive_mutex> lock(bus->mutex);
    bus->record({Transfer::Sleep, bus->now(), -1, -1, int(microseconds), 0});
}

std::vector<Transfer> Bus::journal() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return std::vector<Transfer>(events.begin(), events.end());
}

void Bus::clearJournal()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    events.clear();
}

std::string Bus::trace(int line, int address) const
{
    std::string out;
    char item[24];
    for (const Transfer &t : journal()) {
        if (t.kind == Transfer::Send && t.line == line && t.address == address)
            snprintf(item, sizeof item, "%02X", t.value);
        else if (t.kind == Transfer::Sleep)
            snprintf(item, sizeof item, "[%d]", t.value);
        else
            continue;
        if (!out.empty())
            out += ' ';
        out += item;
    }
    return out;
}

std::vector<uint8_t> Bus::sent(int line, int address) const
{
    std::vector<uint8_t> bytes;
    for (const Transfer &t : journal())
        if (t.kind == Transfer::Send && t.line == line && t.address == address && !t.error)
            bytes.push_back(uint8_t(t.value));
    return bytes;
}

int Bus::opens(int line) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto l = lines.find(line);
    return l == lines.end() ? 0 : l->second.opens;
}

Lcd1602Module Bus::display(int line, int address) const
{
    Lcd1602Module copy;
    inspect(line, address, [&](const Lcd1602Module &m) { copy = m; });
    return copy;
}

bool Bus::inspect(int line, int address, const std::function<void(const Lcd1602Module &)> &look) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto l = lines.find(line);
    if (l == lines.end())
        return false;
    auto d = l->second.devices.find(address);
    if (d == l->second.devices.end())
        return false;
    auto *m = dynamic_cast<const Lcd1602Module *>(d->second.get());
    if (!m)
        return false;
    look(*m);
    return true;
}

}  // namespace sim
