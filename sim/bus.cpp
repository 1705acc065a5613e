// SPDX-License-Identifier: MIT
#include "bus.h"

#include <umockdev.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace sim {

Bus *Bus::alive = nullptr;

namespace {

constexpr int I2C_DEV_MAJOR = 89;
const char *ADDRESS_KEY = "sim-selected-address";

std::string sysPath(int line)
{
    return "/devices/platform/i2c-sim/i2c-" + std::to_string(line) + "/i2c-dev/i2c-" + std::to_string(line);
}

// A umockdev device record for /sys/class/i2c-dev/i2c-N, with a /dev node
// only when the N: line is there.
std::string deviceRecord(int line, bool node)
{
    std::string n = std::to_string(line);
    std::string r = "P: " + sysPath(line) + "\n";
    if (node)
        r += "N: i2c-" + n + "\nE: DEVNAME=/dev/i2c-" + n + "\n";
    r += "E: SUBSYSTEM=i2c-dev\n";
    r += "E: MAJOR=" + std::to_string(I2C_DEV_MAJOR) + "\nE: MINOR=" + n + "\n";
    r += "A: dev=" + std::to_string(I2C_DEV_MAJOR) + ":" + n + "\n";
    return r;
}

Nanos steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Bus::~Bus()
{
    for (auto &h : handlers) {
        GError *error = nullptr;
        umockdev_testbed_detach_ioctl(testbed, ("/dev/i2c-" + std::to_string(h->line)).c_str(), &error);
        g_clear_error(&error);
        g_object_unref(h->base);
    }
    if (testbed)
        g_object_unref(testbed);
    if (alive == this)
        alive = nullptr;
}

Nanos Bus::now() const
{
    return steadyNanos() - epoch;
}

void Bus::start()
{
    const char *preload = getenv("LD_PRELOAD");
    if (!childrenOnly && (!preload || !strstr(preload, "umockdev-preload")))
        throw std::runtime_error("the simulated bus needs umockdev's preload library: run under umockdev-wrapper");
    testbed = umockdev_testbed_new();
    epoch = steadyNanos();
    owner = std::this_thread::get_id();
    for (auto &[number, l] : lines) {
        GError *error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed, deviceRecord(number, l.deviceFile).c_str(), &error)) {
            std::string what = error->message;
            g_error_free(error);
            throw std::runtime_error("cannot add bus line: " + what);
        }
        std::string syspath = "/sys" + sysPath(number);
        if (l.nameFile && !l.nameReadable)
            // A directory in its place: fopen succeeds, every read fails with EISDIR.
            g_mkdir_with_parents((rootDir() + syspath + "/name").c_str(), 0755);
        else if (l.nameFile)
            umockdev_testbed_set_attribute_binary(testbed, syspath.c_str(), "name",
                                                  reinterpret_cast<guint8 *>(const_cast<char *>(l.name.data())),
                                                  l.name.size());
        if (!l.deviceFile)
            continue;
        auto h = std::make_unique<Handler>(Handler{this, number, umockdev_ioctl_base_new()});
        g_signal_connect(h->base, "handle-ioctl", G_CALLBACK(onIoctl), h.get());
        g_signal_connect(h->base, "client-connected", G_CALLBACK(onConnected), h.get());
        std::string node = "/dev/i2c-" + std::to_string(number);
        if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), h->base, &error)) {
            std::string what = error->message;
            g_error_free(error);
            g_object_unref(h->base);
            throw std::runtime_error("cannot attach " + node + ": " + what);
        }
        handlers.push_back(std::move(h));
    }
    for (const auto &[entry, name] : strayEntries) {
        std::string dir = rootDir() + "/sys/class/i2c-dev/" + entry;
        g_mkdir_with_parents(dir.c_str(), 0755);
        g_file_set_contents((dir + "/name").c_str(), name.data(), gssize(name.size()), nullptr);
    }
    alive = this;
}

std::string Bus::rootDir() const
{
    gchar *dir = umockdev_testbed_get_root_dir(testbed);
    std::string r = dir;
    g_free(dir);
    return r;
}

void Bus::record(Transfer t)
{
    events.push_back(t);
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

int Bus::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *data)
{
    auto *h = static_cast<Handler *>(data);
    return h->bus->handleIoctl(h->line, client);
}

void Bus::onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *data)
{
    auto *h = static_cast<Handler *>(data);
    h->bus->clientConnected(h->line);
}

void Bus::clientConnected(int line)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ++lines[line].opens;
    record({Transfer::Open, now(), line, -1, 0, 0});
}

// One SMBus byte transaction: 0 or an errno.
int Bus::transfer(Line &l, int address, bool read, uint8_t &byte)
{
    if (l.failAfter == 0)
        return l.failError;
    if (l.failAfter > 0)
        --l.failAfter;
    auto d = l.devices.find(address);
    if (d == l.devices.end())
        return ENXIO;       // no acknowledge at that address
    if (read)
        byte = d->second->receiveByte();
    else
        d->second->sendByte(byte, now());
    return 0;
}

bool Bus::handleIoctl(int number, UMockdevIoctlClient *client)
{
    std::unique_lock<std::recursive_mutex> lock(mutex);
    Line &l = lines[number];
    unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // A new descriptor has address 0 selected, as in the kernel.
    int selected = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(client), ADDRESS_KEY));
    int result = 0;
    int error = 0;

    if (request == I2C_SLAVE || request == I2C_SLAVE_FORCE) {
        unsigned long address = 0;
        memcpy(&address, arg->data, std::min<size_t>(sizeof address, size_t(arg->data_len)));
        error = l.selectError;
        if (!error && address > 0x7F)
            error = EINVAL;
        if (!error && request == I2C_SLAVE
            && std::find(l.boundAddresses.begin(), l.boundAddresses.end(), int(address)) != l.boundAddresses.end())
            error = EBUSY;
        if (!error)
            g_object_set_data(G_OBJECT(client), ADDRESS_KEY, GINT_TO_POINTER(int(address)));
        record({Transfer::Select, now(), number, int(address), 0, error});
    } else if (request == I2C_SMBUS) {
        GError *gerror = nullptr;
        // resolve() hands out a reference of its own; the argument keeps
        // another until the reply has been written back.
        g_autoptr(UMockdevIoctlData) msg = umockdev_ioctl_data_resolve(arg, 0, sizeof(i2c_smbus_ioctl_data), &gerror);
        if (!msg) {
            g_clear_error(&gerror);
            error = EFAULT;
        } else {
            auto *smbus = reinterpret_cast<i2c_smbus_ioctl_data *>(msg->data);
            if (smbus->size != I2C_SMBUS_BYTE) {
                error = ENOTTY;
            } else if (smbus->read_write == I2C_SMBUS_WRITE) {
                uint8_t byte = smbus->command;
                error = transfer(l, selected, false, byte);
                record({Transfer::Send, now(), number, selected, byte, error});
            } else {
                uint8_t byte = 0;
                error = transfer(l, selected, true, byte);
                record({Transfer::Receive, now(), number, selected, error ? -1 : byte, error});
                if (!error) {
                    g_autoptr(UMockdevIoctlData) out = umockdev_ioctl_data_resolve(
                        msg, offsetof(i2c_smbus_ioctl_data, data), sizeof(i2c_smbus_data), &gerror);
                    if (out)
                        reinterpret_cast<i2c_smbus_data *>(out->data)->byte = byte;
                    else
                        error = EFAULT;
                    g_clear_error(&gerror);
                }
            }
        }
    } else {
        error = ENOTTY;
    }

    if (error)
        result = -1;
    std::function<void()> notify = listener;
    lock.unlock();
    umockdev_ioctl_client_complete(client, result, error);
    if (notify)
        notify();
    return true;
}

Lcd1602Module Bus::display(int line, int address) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto l = lines.find(line);
    if (l != lines.end()) {
        auto d = l->second.devices.find(address);
        if (d != l->second.devices.end())
            if (auto *m = dynamic_cast<const Lcd1602Module *>(d->second.get()))
                return *m;
    }
    return Lcd1602Module();
}

std::vector<Transfer> Bus::journal() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return events;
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

void Bus::failTransfers(int line, int error, long after)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines[line].failError = error;
    lines[line].failAfter = after;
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

void Bus::removeDeviceFile(int line)
{
    std::string node = rootDir() + "/dev/i2c-" + std::to_string(line);
    unlink(node.c_str());
}

void Bus::blockDeviceFile(int line)
{
    // Nothing answers on the node any more: umockdev's preload still
    // connects to a handler on a failed open, which would count as an open.
    std::string node = "/dev/i2c-" + std::to_string(line);
    for (auto h = handlers.begin(); h != handlers.end(); ++h) {
        if ((*h)->line != line)
            continue;
        GError *error = nullptr;
        umockdev_testbed_detach_ioctl(testbed, node.c_str(), &error);
        g_clear_error(&error);
        g_object_unref((*h)->base);
        handlers.erase(h);
        break;
    }
    std::string path = rootDir() + node;
    unlink(path.c_str());
    g_mkdir_with_parents(path.c_str(), 0755);
}

void Bus::setListener(std::function<void()> l)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    listener = std::move(l);
}

BusBuilder::BusBuilder() : bus(new Bus)
{
}

BusBuilder::~BusBuilder() = default;

Bus::Line &BusBuilder::at(int line)
{
    Bus::Line &l = bus->lines[line];
    l.number = line;
    return l;
}

BusBuilder &BusBuilder::line(int number, std::string name)
{
    at(number).name = std::move(name);
    return *this;
}

BusBuilder &BusBuilder::display(int line, int address)
{
    at(line).devices[address] = std::make_unique<Lcd1602Module>();
    return *this;
}

BusBuilder &BusBuilder::device(int line, int address, uint8_t answer)
{
    at(line).devices[address] = std::make_unique<Responder>(answer);
    return *this;
}

BusBuilder &BusBuilder::noDeviceFile(int line)
{
    at(line).deviceFile = false;
    return *this;
}

BusBuilder &BusBuilder::noNameFile(int line)
{
    at(line).nameFile = false;
    return *this;
}

BusBuilder &BusBuilder::unreadableNameFile(int line)
{
    at(line).nameReadable = false;
    return *this;
}

BusBuilder &BusBuilder::classEntry(const std::string &entry, const std::string &name)
{
    bus->strayEntries[entry] = name;
    return *this;
}

BusBuilder &BusBuilder::refuseSelect(int line, int error)
{
    at(line).selectError = error;
    return *this;
}

BusBuilder &BusBuilder::kernelDriver(int line, int address)
{
    at(line).boundAddresses.push_back(address);
    return *this;
}

BusBuilder &BusBuilder::failTransfers(int line, int error, long after)
{
    at(line).failError = error;
    at(line).failAfter = after;
    return *this;
}

BusBuilder &BusBuilder::forChildProcesses()
{
    bus->childrenOnly = true;
    return *this;
}

std::unique_ptr<Bus> BusBuilder::build()
{
    bus->start();
    return std::move(bus);
}

}  // namespace sim
