// SPDX-License-Identifier: MIT
// The simulated bus: its public face, each call under the bus's lock on the
// layer it concerns, and the making and unmaking of its testbed.
#include "busimpl.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sim {

// Carries a test's calls to the simulated hardware: each device call takes the bus's lock, finds
// the adapter by line number and acts on the device at an address there. A line or device that is
// not there gives false, an empty value or no action, not an exception. Impl::start() builds the
// testbed that the path and device file calls dereference, so it must run before them. Sleeps come
// in by another path, through the one bus that `alive` points to.
std::atomic<Bus::impl *> Bus::impl::alive{nullptr};

Bus::impl::~impl()
{
    // Lines are unplugged while the testbed still stands, so no program's file is being served
    // when its node goes. A line that never listened has nothing to unplug.
    for (const auto &[line, layout] : layouts)
        detachNode(line);
    testbed.reset();
    impl *self = this;
    // Cleared only if it still points here: a bus started later has put itself in `alive` and must
    // stay there. On a mismatch the exchange overwrites its first argument, hence the local copy.
    alive.compare_exchange_strong(self, nullptr);
}

void Bus::impl::start(bool childrenOnly)
{
    const char *preload = getenv("LD_PRELOAD");
    // A missing LD_PRELOAD is caught first, as strstr() must not get a null pointer.
    if (!childrenOnly
        && (!preload || !strstr(preload, "lcd1602-virtual-preload") || !strstr(preload, "umockdev-preload")))
        throw std::runtime_error("the simulated bus needs lcd1602-virtual's preload library ahead of umockdev's"
                                 " in LD_PRELOAD");
    testbed = std::make_unique<Testbed>();
    journal.start();
    // noteSleep() records this thread's sleeps alone, so start() has to be called on the thread
    // that runs the code under test.
    owner = std::this_thread::get_id();
    // Set after the journal and the owner, which noteSleep() uses as soon as it sees a bus here.
    alive = this;
    for (const auto &[number, layout] : layouts) {
        testbed->addLine(number, layout);
        // A line without a device file gets no socket. One with a file but no adapter makes at()
        // throw std::out_of_range.
        if (layout.deviceFile)
            front.listen(adapters.at(number), testbed->callSocket(number));
    }
    for (const auto &[entry, name] : classEntries)
        testbed->addClassEntry(entry, name);
}

Adapter *Bus::impl::adapter(int line)
{
    // find() and not [], which would add an adapter for an unknown line.
    auto a = adapters.find(line);
    return a == adapters.end() ? nullptr : &a->second;
}

const Adapter *Bus::impl::adapter(int line) const
{
    auto a = adapters.find(line);
    return a == adapters.end() ? nullptr : &a->second;
}

void Bus::impl::detachNode(int line)
{
    front.unplug(line);
}

Bus::Bus(std::unique_ptr<impl> p) : priv(std::move(p))
{
}

// Defined here because unique_ptr can delete an impl only where its type is complete.
Bus::~Bus() = default;

Lcd1602Module Bus::display(int line, int address) const
{
    // Stays a default module when nothing matches; inspect() tells the two cases apart by its
    // result.
    Lcd1602Module copy;
    inspect(line, address, [&](const Lcd1602Module &m) { copy = m; });
    return copy;
}

bool Bus::inspect(int line, int address, const std::function<void(const Lcd1602Module &)> &look) const
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    const Adapter *a = priv->adapter(line);
    // The cast gives null for a null device as well as for one of another kind.
    const auto *m = a ? dynamic_cast<const Lcd1602Module *>(a->device(address)) : nullptr;
    if (!m)
        return false;
    // Runs under the lock, so the module holds still meanwhile; the lock is recursive, so `look`
    // may call the bus again from this thread.
    look(*m);
    return true;
}

Nanos Bus::now() const
{
    return priv->journal.now();
}

bool Bus::inspectModule(int line, int address, const std::function<void(const DisplayModule &)> &look) const
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    const Adapter *a = priv->adapter(line);
    const auto *m = a ? dynamic_cast<const DisplayModule *>(a->device(address)) : nullptr;
    if (!m)
        return false;
    look(*m);
    return true;
}

bool Bus::pressButton(int line, int address, int button, bool down)
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    Adapter *a = priv->adapter(line);
    auto *m = a ? dynamic_cast<DisplayModule *>(a->device(address)) : nullptr;
    // With two button names, 0 and 1 pass, while -1 and 2 are refused.
    if (!m || button < 0 || std::size_t(button) >= m->buttonNames().size())
        return false;
    m->pressButton(button, down, priv->journal.now());
    return true;
}

bool Bus::watchDisplay(int line, int address, DisplayModule::Watcher *watcher)
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    Adapter *a = priv->adapter(line);
    auto *m = a ? dynamic_cast<DisplayModule *>(a->device(address)) : nullptr;
    if (!m)
        return false;
    m->setWatcher(watcher);
    return true;
}

std::vector<Event> Bus::journal() const
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    // The result is built before the guard lets go of the lock.
    return priv->journal.events();
}

void Bus::clearJournal()
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    priv->journal.clear();
}

std::string Bus::trace(int line, int address) const
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    return priv->journal.trace(line, address);
}

std::vector<uint8_t> Bus::sent(int line, int address) const
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    return priv->journal.sent(line, address);
}

int Bus::opens(int line) const
{
    return priv->front.opens(line);
}

bool Bus::isOpenFile(std::uint64_t socketInode) const
{
    return priv->front.isOpenFile(socketInode);
}

void Bus::failTransfers(int line, int error, long after)
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    // An unknown line is passed over without a word to the caller.
    if (Adapter *a = priv->adapter(line))
        a->failTransfers(error, after);
}

void Bus::restoreTransfers(int line)
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    if (Adapter *a = priv->adapter(line))
        a->restoreTransfers();
}

void Bus::failTransfersBetween(int line, long first, long last, int error)
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    if (Adapter *a = priv->adapter(line))
        a->failTransfersBetween(first, last, error);
}

void Bus::powerCycle(int line, int address)
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    if (Adapter *a = priv->adapter(line))
        a->powerCycle(address);
}

void Bus::refuseSelect(int line, int error)
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    if (Adapter *a = priv->adapter(line))
        a->refuseSelect(error);
}

// What a line's adapter heard no answer to.
std::map<int, std::uint64_t> Bus::unanswered(int line) const
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    const Adapter *a = priv->adapter(line);
    return a ? a->unansweredCounts() : std::map<int, std::uint64_t>();
}

std::uint64_t Bus::unansweredSince(int line, std::uint64_t from, std::vector<Event> &out) const
{
    std::lock_guard<std::recursive_mutex> lock(priv->mutex);
    const Adapter *a = priv->adapter(line);
    // For an unknown line `out` is left as it was.
    return a ? a->unansweredSince(from, out) : 0;
}

// With the node, its socket goes, and the files open on it are hung up.
void Bus::removeDeviceFile(int line)
{
    // Unplugged before the node changes, and without taking the bus's lock, which the front
    // shares.
    priv->detachNode(line);
    priv->testbed->removeNode(line);
}

void Bus::blockDeviceFile(int line)
{
    priv->detachNode(line);
    priv->testbed->blockNode(line);
}

void Bus::denyDeviceFile(int line)
{
    priv->detachNode(line);
    priv->testbed->denyNode(line);
}

void Bus::setListener(std::function<void()> listener)
{
    priv->front.setListener(std::move(listener));
}

void Bus::noteSleep(unsigned microseconds)
{
    // Read once, so that the checks and the record below concern the same bus.
    impl *bus = impl::alive;
    // Zero-length sleeps are umockdev's own polling; other threads are not
    // the code under test.
    if (!bus || microseconds == 0 || std::this_thread::get_id() != bus->owner)
        return;
    std::lock_guard<std::recursive_mutex> lock(bus->mutex);
    bus->journal.record({Event::Sleep, bus->journal.now(), -1, -1, int(microseconds), 0});
}

std::string Bus::rootDir() const
{
    return priv->testbed->rootDir();
}

std::string Bus::nodePath(int line) const
{
    return priv->testbed->node(line);
}

std::string Bus::callSocket(int line) const
{
    // The same path that start() gave the front to listen at.
    return priv->testbed->callSocket(line);
}

}  // namespace sim
