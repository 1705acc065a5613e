// SPDX-License-Identifier: MIT
// The i2c-dev front of the simulated bus: umockdev's handler for each
// /dev/i2c-N node, one Client per file opened on it, and the completion of
// every request at the time its STOP would be on the wire.
#include "i2cdev.h"

#include "adapter.h"
#include "journal.h"
#include "preloadcall.h"

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>

namespace sim {

namespace {

// Waits on the monotonic clock until `at` (in ns).
void sleepUntil(Nanos at)
{
    // The worker thread's own timer slack would stretch every transfer.
    static thread_local bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    (void)slackSet;
    timespec ts{time_t(at / 1000000000), long(at % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Where a call of the preload starts on the bus's clock: where the
// program's previous call ended there, plus the time the program spent
// since that call returned; the first as the program made it. On the
// program's own timeline, then, as on a real bus, whatever the emulation's
// round trips cost. Never later than now, nor before the bus began.
Nanos timelineStart(const preload_call &call, Nanos epoch, Nanos now)
{
    Nanos at = call.calledAt - epoch;
    if (call.lastReturn && call.lastEnd)
        at = call.lastEnd - epoch + std::max<Nanos>(0, call.calledAt - call.lastReturn);
    return std::clamp<Nanos>(at, 0, now);
}

}  // namespace

I2cDev::~I2cDev()
{
    for (auto &[line, n] : nodes) {
        unplug(line);
        forget(*n);
    }
}

UMockdevIoctlBase *I2cDev::node(Adapter &adapter)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto &n = nodes[adapter.number()];
    n = std::make_unique<Node>(*this, adapter);
    n->handler = umockdev_ioctl_base_new();
    g_signal_connect(n->handler, "handle-ioctl", G_CALLBACK(onIoctl), n.get());
    g_signal_connect(n->handler, "handle-read", G_CALLBACK(onRead), n.get());
    g_signal_connect(n->handler, "handle-write", G_CALLBACK(onWrite), n.get());
    g_signal_connect(n->handler, "client-connected", G_CALLBACK(onConnected), n.get());
    return n->handler;
}

bool I2cDev::unplug(int line)
{
    // Its threads take the bus's lock for each call: they end before it is taken here.
    std::unique_ptr<PreloadServer> preload;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto found = nodes.find(line);
        if (found != nodes.end())
            preload = std::move(found->second->preload);
    }
    preload.reset();
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto found = nodes.find(line);
    if (found == nodes.end() || !found->second->handler)
        return false;
    Node &n = *found->second;
    // umockdev's worker thread may still be about to report a client that
    // connected just now: from here on it no longer reaches the bus.
    g_signal_handlers_disconnect_by_data(n.handler, &n);
    g_object_unref(n.handler);
    n.handler = nullptr;
    forget(n);
    return true;
}

int I2cDev::opens(int line) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto n = nodes.find(line);
    return n == nodes.end() ? 0 : n->second->opens;
}

void I2cDev::setListener(std::function<void()> l)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    listener = std::move(l);
}

void I2cDev::connect(Node &n, UMockdevIoctlClient *c)
{
    if (!n.handler)
        return;     // reported on the way as the node was unplugged
    ++n.opens;
    journal.record({Event::Open, journal.now(), n.adapter.number(), -1, 0, 0});
    // umockdev 0.17 tells of no close: client-vanished is declared but never
    // emitted, and "connected" changes without a notification. So the files
    // closed since are found here, and their Clients dropped.
    for (auto k = n.clients.begin(); k != n.clients.end();) {
        UMockdevIoctlClient *closed = k->first;
        ++k;
        if (!umockdev_ioctl_client_get_connected(closed))
            drop(n, closed);
    }
    clientOf(n, c);
}

// umockdev reports every client as it connects, before its first request.
Client &I2cDev::clientOf(Node &n, UMockdevIoctlClient *c)
{
    auto found = n.clients.find(c);
    if (found != n.clients.end())
        return found->second;
    // Held while its Client is kept: no other client can take its address.
    g_object_ref(c);
    return n.clients.try_emplace(c, n.adapter).first->second;
}

void I2cDev::drop(Node &n, UMockdevIoctlClient *c)
{
    auto found = n.clients.find(c);
    if (found == n.clients.end())
        return;
    n.clients.erase(found);
    g_object_unref(c);
}

void I2cDev::forget(Node &n)
{
    while (!n.clients.empty())
        drop(n, n.clients.begin()->first);
}

void I2cDev::answer(Node &n, UMockdevIoctlClient *c, Request request)
{
    Nanos wireEnd = 0;
    long result;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        Client &client = clientOf(n, c);
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(c);
        if (request == Ioctl)
            result = client.ioctl(umockdev_ioctl_client_get_request(c), arg, wireEnd);
        else
            result = client.readWrite(arg, request == Read, wireEnd);
    }
    complete(c, result, wireEnd);
}

std::int64_t I2cDev::answerPreload(Client &client, uint8_t *bytes, std::size_t length)
{
    preload_call call;
    memcpy(&call, bytes, sizeof call);
    if (call.magic != PRELOAD_CALL_MAGIC) {
        call.result = -EPROTO;
        memcpy(bytes, &call, sizeof call);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const Nanos start = timelineStart(call, journal.epoch(), journal.now());
    Nanos wireEnd = 0;
    client.preloadCall(call, bytes + sizeof call, length - sizeof call, start, wireEnd);
    call.end = journal.epoch() + (wireEnd ? wireEnd : start);
    memcpy(bytes, &call, sizeof call);
    return wireEnd ? call.end : 0;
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

void I2cDev::listenForPreload(int line, const std::string &socketPath)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Node &n = *nodes.at(line);
    n.preload = std::make_unique<PreloadServer>(*this, n.adapter, socketPath);
}

void I2cDev::complete(UMockdevIoctlClient *c, long result, Nanos wireEnd)
{
    // A real adapter returns once the STOP is on the wire.
    if (wireEnd > journal.now())
        sleepUntil(journal.epoch() + wireEnd);
    umockdev_ioctl_client_complete(c, result < 0 ? -1 : result, result < 0 ? int(-result) : 0);
    transferred();
}

int I2cDev::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *c, void *data)
{
    auto *n = static_cast<Node *>(data);
    n->front.answer(*n, c, Ioctl);
    return true;
}

int I2cDev::onRead(UMockdevIoctlBase *, UMockdevIoctlClient *c, void *data)
{
    auto *n = static_cast<Node *>(data);
    n->front.answer(*n, c, Read);
    return true;
}

int I2cDev::onWrite(UMockdevIoctlBase *, UMockdevIoctlClient *c, void *data)
{
    auto *n = static_cast<Node *>(data);
    n->front.answer(*n, c, Write);
    return true;
}

void I2cDev::onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *c, void *data)
{
    auto *n = static_cast<Node *>(data);
    std::lock_guard<std::recursive_mutex> lock(n->front.mutex);
    n->front.connect(*n, c);
}

}  // namespace sim
