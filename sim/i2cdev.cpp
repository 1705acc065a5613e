// SPDX-License-Identifier: MIT
// The i2c-dev front of the simulated bus: the nodes of its lines, and each
// call of a file answered under the bus's lock on the calling program's
// own timeline, its answer due once the wire would have carried it.
#include "i2cdev.h"

#include "adapter.h"
#include "callserver.h"
#include "journal.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

// When the program made a call, on the monotonic clock: as it says, but
// never after the call arrived, nor before the bus began, whatever times
// a call brings; a call of no timeline as it arrives.
std::int64_t madeAt(const i2ccall &call, std::int64_t arrived, Nanos epoch)
{
    return call.calledAt ? std::clamp<std::int64_t>(call.calledAt, epoch, arrived) : arrived;
}

// Where a call starts on the bus's clock: when the program made it plus the
// process's lag, so that the time the program spent since its previous
// call's answer arrived follows that call's end on the wire, whatever the
// emulation's round trips cost. Never later than now, nor before the bus
// began.
Nanos timelineStart(const i2ccall &call, std::int64_t arrived, Nanos epoch, Nanos now)
{
    return std::clamp<Nanos>(saturatingAdd(saturatingAdd(madeAt(call, arrived, epoch), call.lag), -epoch), 0, now);
}

}  // namespace

I2cDev::I2cDev(std::recursive_mutex &mutex, Journal &journal)
    : mutex(mutex), journal(journal), server(std::make_unique<CallServer>(*this))
{
}

// The server's thread ends before anything it calls goes.
I2cDev::~I2cDev()
{
    server.reset();
}

void I2cDev::listen(Adapter &adapter, const std::string &socketPath)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        adapters[adapter.number()] = &adapter;
    }
    server->listen(adapter.number(), socketPath);
}

void I2cDev::unplug(int line)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (!adapters.count(line))
            return;
    }
    // Its calls take the bus's lock: the server is not waited for under it.
    server->unplug(line);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    adapters.erase(line);
}

int I2cDev::opens(int line) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto n = openCount.find(line);
    return n == openCount.end() ? 0 : n->second;
}

void I2cDev::setListener(std::function<void()> l)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    listener = std::move(l);
}

std::shared_ptr<Client> I2cDev::newFile(int line)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return std::make_shared<Client>(*adapters.at(line));
}

I2cDev::Answer I2cDev::answer(Client &client, int line, const uint8_t *bytes)
{
    const std::int64_t arrived = i2ccall_now();
    i2ccall call;
    memcpy(&call, bytes, sizeof call);
    std::vector<uint8_t> body;
    Answer a;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (call.kind == I2CCALL_OPEN) {
            if (client.socketInode())
                openFiles.erase(openFiles.find(client.socketInode()));
            client.open(int(call.value), call.inode);
            if (call.inode)
                openFiles.insert(call.inode);
            ++openCount[line];
            journal.record({Event::Open, journal.now(), line, -1, 0, 0});
            call.result = 0;
        } else {
            Client::Wire wire;
            wire.start = timelineStart(call, arrived, journal.epoch(), journal.now());
            client.call(call, bytes + sizeof call, body, wire);
            if (wire.end) {
                // A real adapter returns once the STOP is on the wire, and
                // a call takes its own time there, however early the
                // program's timeline lays it.
                call.end = journal.epoch() + wire.end;
                a.due = std::max(call.end, madeAt(call, arrived, journal.epoch()) + (wire.end - wire.begin));
                call.due = a.due;
            }
        }
    }
    a.bytes.resize(sizeof call + body.size());
    memcpy(a.bytes.data(), &call, sizeof call);
    std::copy(body.begin(), body.end(), a.bytes.begin() + sizeof call);
    return a;
}

void I2cDev::rawWrite(Client &client, const uint8_t *data, std::size_t length)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        Client::Wire wire;
        wire.start = journal.now();
        client.write(data, length, wire);
    }
    transferred();
}

void I2cDev::closed(Client &client)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (client.socketInode())
        openFiles.erase(openFiles.find(client.socketInode()));
    client.forgetSocket();
}

bool I2cDev::isOpenFile(std::uint64_t socketInode) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return openFiles.count(socketInode) != 0;
}

void I2cDev::transferred()
{
    std::function<void()> notify;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        notify = listener;
    }
    if (notify)
        notify();
}

}  // namespace sim
