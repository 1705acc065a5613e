// SPDX-License-Identifier: MIT
// The testbed of the simulated bus: the sysfs entries and /dev nodes that
// umockdev shows the code under test, with the faults of that layout
// (missing or unreadable name files, missing, blocked or forbidden device
// files, stray class entries). No umockdev handler answers a node: the
// programs' files reach the bus through the node's socket (i2ccall.h).
#include "testbed.h"

#include "i2ccall.h"

#include <umockdev.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {


std::string sysPath(int line)
{
    return "/devices/platform/i2c-sim/i2c-" + std::to_string(line) + "/i2c-dev/i2c-" + std::to_string(line);
}

std::string nodePath(int line)
{
    return "/dev/i2c-" + std::to_string(line);
}

// A umockdev device record for /sys/class/i2c-dev/i2c-N, without a /dev
// node of umockdev's.
std::string deviceRecord(int line)
{
    std::string n = std::to_string(line);
    std::string r = "P: " + sysPath(line) + "\n";
    r += "E: SUBSYSTEM=i2c-dev\n";
    r += "E: MAJOR=" + std::to_string(I2CCALL_DEV_MAJOR) + "\nE: MINOR=" + n + "\n";
    r += "A: dev=" + std::to_string(I2CCALL_DEV_MAJOR) + ":" + n + "\n";
    return r;
}

// Throws the error that umockdev gave, after `what`.
[[noreturn]] void fail(const std::string &what, GError *error)
{
    std::string message = what + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
}

// umockdev makes its testbed in the temporary directory (TMPDIR, else
// /tmp) and ends the process with an abort where it cannot: the directory
// is tried first, for the error to say so.
void tryTemporaryDirectory()
{
    const std::string dir = g_get_tmp_dir();
    std::string trial = dir + "/lcd1602-testbed.XXXXXX";
    if (!mkdtemp(trial.data()))
        throw std::runtime_error("cannot make the testbed in the temporary directory " + dir + " (TMPDIR): "
                                 + strerror(errno));
    rmdir(trial.c_str());
}

// What umockdev cannot set up else it says in a fatal error, after which
// it aborts: the process ends with that line and status 1 instead.
void setUpFailed(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL))) {
        g_log_default_handler(domain, level, message, nullptr);
        return;
    }
    fflush(stdout);
    fprintf(stderr, "%s: cannot set up the virtual bus: %s\n", program_invocation_short_name, message);
    _exit(1);
}

UMockdevTestbed *newTestbed()
{
    tryTemporaryDirectory();
    // Kept for the testbed's life: its worker thread makes GLib's own
    // threads as it goes, which a limit of threads or memory may refuse.
    g_log_set_default_handler(setUpFailed, nullptr);
    return umockdev_testbed_new();
}

}  // namespace

Testbed::Testbed() : bed(newTestbed())
{
    // umockdev's own handler answers the ioctls of any /dev file on a
    // socket of the testbed, which every program on the line could reach;
    // the programs' preload keeps umockdev away from /dev (virtual/preload/),
    // and nothing is to reach the bus but through the nodes' own sockets.
    unlink((rootDir() + "/ioctl/_default").c_str());
    // The program tree's timeline, which every process of it maps: no
    // call has returned yet.
    g_mkdir_with_parents((rootDir() + I2CCALL_SOCKET_DIR).c_str(), 0755);
    const std::int64_t none = 0;
    g_file_set_contents((rootDir() + I2CCALL_TIMELINE).c_str(), reinterpret_cast<const gchar *>(&none),
                        sizeof none, nullptr);
}

Testbed::~Testbed()
{
    g_object_unref(bed);
}

void Testbed::addLine(int line, const LineLayout &layout)
{
    GError *error = nullptr;
    // umockdev would make the node a pseudo-terminal whose ioctls its own
    // handler answers (an open could also make it a process's controlling
    // terminal): the line's record has none, and an empty file stands in,
    // which umockdev leaves alone and the programs' preload turns into
    // files of the line (i2ccall.h).
    if (!umockdev_testbed_add_from_string(bed, deviceRecord(line).c_str(), &error))
        fail("cannot add bus line", error);
    if (layout.deviceFile) {
        const std::string node = rootDir() + nodePath(line);
        g_mkdir_with_parents((rootDir() + "/dev").c_str(), 0755);
        g_file_set_contents(node.c_str(), "", 0, nullptr);
        chmod(node.c_str(), 0666);
    }
    std::string syspath = "/sys" + sysPath(line);
    if (layout.nameFile && !layout.nameReadable)
        // A directory in its place: fopen succeeds, every read fails with EISDIR.
        g_mkdir_with_parents((rootDir() + syspath + "/name").c_str(), 0755);
    else if (layout.nameFile)
        umockdev_testbed_set_attribute_binary(bed, syspath.c_str(), "name",
                                              reinterpret_cast<guint8 *>(const_cast<char *>(layout.name.data())),
                                              layout.name.size());
    if (layout.clockFrequency) {
        // The adapter's device-tree node: a 32-bit big-endian cell.
        const std::string node = rootDir() + syspath + "/device/of_node";
        g_mkdir_with_parents(node.c_str(), 0755);
        const unsigned long hz = layout.clockFrequency;
        const char cell[4] = {char(hz >> 24), char(hz >> 16), char(hz >> 8), char(hz)};
        g_file_set_contents((node + "/clock-frequency").c_str(), cell, sizeof cell, nullptr);
    }
    for (const auto &[address, driver] : layout.drivers) {
        char client[32];
        std::snprintf(client, sizeof client, "%d-%04x", line, unsigned(address));
        const std::string bus = rootDir() + "/sys/bus/i2c";
        g_mkdir_with_parents((bus + "/drivers/" + driver).c_str(), 0755);
        g_mkdir_with_parents((bus + "/devices/" + client).c_str(), 0755);
        if (symlink(("../../drivers/" + driver).c_str(), (bus + "/devices/" + client + "/driver").c_str()) != 0)
            throw std::runtime_error("cannot bind a driver in the testbed: " + std::string(std::strerror(errno)));
    }
}

void Testbed::addClassEntry(const std::string &entry, const std::string &name)
{
    std::string dir = rootDir() + "/sys/class/i2c-dev/" + entry;
    g_mkdir_with_parents(dir.c_str(), 0755);
    g_file_set_contents((dir + "/name").c_str(), name.data(), gssize(name.size()), nullptr);
}

void Testbed::removeNode(int line)
{
    std::string node = rootDir() + nodePath(line);
    unlink(node.c_str());
}

void Testbed::blockNode(int line)
{
    std::string path = rootDir() + nodePath(line);
    unlink(path.c_str());
    g_mkdir_with_parents(path.c_str(), 0755);
}

void Testbed::denyNode(int line)
{
    std::string path = rootDir() + nodePath(line);
    unlink(path.c_str());
    g_file_set_contents(path.c_str(), "", 0, nullptr);
    chmod(path.c_str(), 0);
}

std::string Testbed::rootDir() const
{
    gchar *dir = umockdev_testbed_get_root_dir(bed);
    std::string r = dir;
    g_free(dir);
    return r;
}

std::string Testbed::node(int line) const
{
    return rootDir() + nodePath(line);
}

std::string Testbed::callSocket(int line) const
{
    return rootDir() + I2CCALL_SOCKET_DIR + nodePath(line);
}

}  // namespace sim
