// SPDX-License-Identifier: MIT
// The private mount namespace: a new /dev, a tmpfs that holds every entry
// of the machine's /dev but its i2c-dev nodes, each entry bound from the
// machine's own.
#include "isolation.h"

#include "i2ccall.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace isolation {

namespace {

std::string failed(const std::string &what)
{
    return what + ": " + strerror(errno);
}

bool writeFile(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
}

// A user namespace in which this user is still itself, with every right
// in it over the mount namespace that comes with it.
std::string enterUserNamespace()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return failed("cannot make a user namespace");
    if (!writeFile("/proc/self/setgroups", "deny")
        || !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n")
        || !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        return failed("cannot map the user into its namespace");
    return std::string();
}

// Whether the machine's /dev entry is one of its I2C buses: a node named
// i2c-N, the directory i2c/ of them, or any i2c-dev character device.
bool isBusNode(const char *name, const struct stat &st)
{
    return strncmp(name, "i2c-", 4) == 0 || strcmp(name, "i2c") == 0
           || (S_ISCHR(st.st_mode) && major(st.st_rdev) == I2CCALL_DEV_MAJOR);
}

// The entry `name` of the machine's /dev (open as `dev`) in the new /dev:
// a link made again, anything else bound from where it is.
std::string copyEntry(int dev, const char *name)
{
    struct stat st;
    if (fstatat(dev, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || isBusNode(name, st))
        return std::string();
    const std::string to = std::string("/dev/") + name;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlinkat(dev, name, target, sizeof target - 1);
        if (n < 0)
            return std::string();
        target[n] = '\0';
        return symlink(target, to.c_str()) == 0 ? std::string() : failed("cannot make " + to);
    }
    if (S_ISDIR(st.st_mode)) {
        if (mkdir(to.c_str(), st.st_mode & 07777) != 0)
            return failed("cannot make " + to);
    } else {
        const int fd = open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return failed("cannot make " + to);
        close(fd);
    }
    const std::string from = "/proc/self/fd/" + std::to_string(dev) + "/" + name;
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        // What cannot be shown is left out, as a node the machine lacks.
        if (S_ISDIR(st.st_mode))
            rmdir(to.c_str());
        else
            unlink(to.c_str());
    }
    return std::string();
}

// Pseudo-terminals, as programs open them: /dev/ptmx finds its instance
// of devpts as the "pts" beside it. Root makes the multiplexer's node
// itself beside the machine's instance, whose terminals stay visible; a
// user's namespace cannot make device nodes, and gets an instance of its
// own, whose multiplexer any user may open.
std::string pseudoTerminals(int dev)
{
    if (mkdir("/dev/pts", 0755) != 0)
        return failed("cannot make /dev/pts");
    if (geteuid() == 0 && mknod("/dev/ptmx", S_IFCHR | 0666, makedev(5, 2)) == 0) {
        const std::string from = "/proc/self/fd/" + std::to_string(dev) + "/pts";
        if (mount(from.c_str(), "/dev/pts", nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return failed("cannot bind /dev/pts");
        return std::string();
    }
    if (mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0)
        return failed("cannot mount /dev/pts");
    return symlink("pts/ptmx", "/dev/ptmx") == 0 ? std::string() : failed("cannot make /dev/ptmx");
}

}  // namespace

std::vector<std::string> closeOutsideDescriptors()
{
    std::vector<std::string> said;
    struct stat devices;
    if (stat("/dev", &devices) != 0)
        return said;
    DIR *listing = opendir("/proc/self/fd");
    if (!listing)
        return said;
    std::vector<int> found;
    while (const dirent *entry = readdir(listing)) {
        char *end = nullptr;
        const long fd = strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && !*end && fd > 2 && fd != dirfd(listing))
            found.push_back(int(fd));
    }
    closedir(listing);
    for (int fd : found) {
        struct stat st;
        struct statx sx;
        if (fstat(fd, &st) != 0 || syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &sx) != 0)
            continue;
        const bool bus = i2cdev_is_bus(sx.stx_mode, sx.stx_rdev_major, sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino);
        const bool deviceDirectory = S_ISDIR(st.st_mode) && st.st_dev == devices.st_dev;
        if (!bus && !deviceDirectory)
            continue;
        char path[4096];
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
        path[n > 0 ? n : 0] = '\0';
        close(fd);
        said.push_back("closed descriptor " + std::to_string(fd) + ", which came from outside: " + path
                       + (bus ? ", an I2C bus of this machine" : ", a directory of this machine's devices"));
    }
    return said;
}

std::string hideRealNodes()
{
    std::string error = geteuid() == 0 ? std::string() : enterUserNamespace();
    if (!error.empty())
        return error;
    if (geteuid() == 0 && unshare(CLONE_NEWNS) != 0)
        return failed("cannot make a mount namespace");
    // Mounts made here stay here; the machine's later ones still come in.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0)
        return failed("cannot make the mounts private");
    const int dev = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = opendir("/dev");
    if (dev < 0 || !listing) {
        error = failed("cannot read /dev");
        if (dev >= 0)
            close(dev);
        if (listing)
            closedir(listing);
        return error;
    }
    std::vector<std::string> names;
    while (const dirent *entry = readdir(listing))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(listing);
    if (mount("lcd1602-virtual", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) {
        error = failed("cannot mount a new /dev");
        close(dev);
        return error;
    }
    for (const std::string &name : names) {
        if (name == "ptmx" || name == "pts")
            continue;
        error = copyEntry(dev, name.c_str());
        if (!error.empty())
            break;
    }
    if (error.empty())
        error = pseudoTerminals(dev);
    close(dev);
    if (!error.empty())
        umount2("/dev", MNT_DETACH);    // the machine's /dev, as before
    return error;
}

std::string showNode(const std::string &node, int line)
{
    // Past any preload library of this process's own (umockdev's would take
    // a path of /dev for the testbed's).
    const std::string at = "/dev/i2c-" + std::to_string(line);
    const int fd = int(syscall(SYS_openat, AT_FDCWD, at.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    if (fd < 0)
        return failed("cannot make " + at);
    close(fd);
    if (mount(node.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return failed("cannot bind " + node + " at " + at);
    return std::string();
}

}  // namespace isolation
