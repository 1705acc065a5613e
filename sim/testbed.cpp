// SPDX-License-Identifier: MIT
// The testbed of the simulated bus: the sysfs entries and /dev nodes that
// umockdev shows the code under test, with the faults of that layout
// (missing or unreadable name files, missing, blocked or forbidden device
// files, stray class entries), and the handlers that answer each node's
// ioctls, reads and writes.
#include "sim/bus.h"

#include <umockdev.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int I2C_DEV_MAJOR = 89;

std::string sysPath(int line)
{
    return "/devices/platform/i2c-sim/i2c-" + std::to_string(line) + "/i2c-dev/i2c-" + std::to_string(line);
}

std::string nodePath(int line)
{
    return "/dev/i2c-" + std::to_string(line);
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

}  // namespace

Bus::~Bus()
{
    while (!handlers.empty())
        detachHandler(handlers.front()->line);
    // The testbed removes its directory as it goes.
    if (testbed)
        g_object_unref(testbed);
    if (alive == this)
        alive = nullptr;
}

void Bus::start()
{
    const char *preload = getenv("LD_PRELOAD");
    if (!childrenOnly && (!preload || !strstr(preload, "umockdev-preload")))
        throw std::runtime_error("the simulated bus needs umockdev's preload library: run under umockdev-wrapper");
    testbed = umockdev_testbed_new();
    startJournal();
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
        g_signal_connect(h->base, "handle-read", G_CALLBACK(onRead), h.get());
        g_signal_connect(h->base, "handle-write", G_CALLBACK(onWrite), h.get());
        g_signal_connect(h->base, "client-connected", G_CALLBACK(onConnected), h.get());
        const std::string node = nodePath(number);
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
}

std::string Bus::rootDir() const
{
    gchar *dir = umockdev_testbed_get_root_dir(testbed);
    std::string r = dir;
    g_free(dir);
    return r;
}

void Bus::removeDeviceFile(int line)
{
    // With the node, its handler goes: a program's failed open of the
    // removed node would otherwise still connect to it (umockdev's preload
    // does so after every open of a /dev path, failed or not), as a client
    // that never closes and whose connection reaches the bus late, when the
    // test may have destroyed it already.
    detachHandler(line);
    std::string node = rootDir() + nodePath(line);
    unlink(node.c_str());
}

void Bus::detachHandler(int line)
{
    for (auto h = handlers.begin(); h != handlers.end(); ++h) {
        if ((*h)->line != line)
            continue;
        // umockdev's worker thread may still be about to report a client
        // that connected just now: from here on it no longer reaches the bus.
        g_signal_handlers_disconnect_by_data((*h)->base, h->get());
        GError *error = nullptr;
        umockdev_testbed_detach_ioctl(testbed, nodePath(line).c_str(), &error);
        g_clear_error(&error);
        g_object_unref((*h)->base);
        handlers.erase(h);
        break;
    }
}

void Bus::blockDeviceFile(int line)
{
    detachHandler(line);
    std::string path = rootDir() + nodePath(line);
    unlink(path.c_str());
    g_mkdir_with_parents(path.c_str(), 0755);
}

void Bus::denyDeviceFile(int line)
{
    detachHandler(line);
    std::string path = rootDir() + nodePath(line);
    unlink(path.c_str());
    g_file_set_contents(path.c_str(), "", 0, nullptr);
    chmod(path.c_str(), 0);
}

}  // namespace sim
