// SPDX-License-Identifier: MIT
// The device cgroup that keeps the machine's I2C buses from the program.
#include "devicecgroup.h"

#include "i2ccall.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/bpf.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace devicecgroup {

namespace {

const char PREFIX[] = "lcd1602-virtual-";

std::string failed(const std::string &what)
{
    return what + ": " + strerror(errno);
}

bool writeFile(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    const int error = errno;
    close(fd);
    errno = error;
    return written;
}

// Where this process's cgroup of a hierarchy lies: the hierarchy's mount
// point (the first of type `type`, with `option` among its options where
// given) and the process's path in it.
std::string ownCgroup(const char *type, const char *option)
{
    FILE *mounts = fopen("/proc/self/mountinfo", "re");
    if (!mounts)
        return std::string();
    char line[4096];
    std::string mountPoint;
    while (mountPoint.empty() && fgets(line, sizeof line, mounts)) {
        char point[1024], fsType[64], options[1024];
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
        const char *dash = strstr(line, " - ");
        if (!dash || sscanf(line, "%*s %*s %*s %*s %1023s", point) != 1
            || sscanf(dash + 3, "%63s %*s %1023s", fsType, options) != 2 || strcmp(fsType, type) != 0)
            continue;
        if (option) {
            const std::string all = std::string(",") + options + ",";
            if (all.find(std::string(",") + option + ",") == std::string::npos)
                continue;
        }
        mountPoint = point;
    }
    fclose(mounts);
    if (mountPoint.empty())
        return std::string();
    FILE *groups = fopen("/proc/self/cgroup", "re");
    if (!groups)
        return std::string();
    std::string path;
    while (path.empty() && fgets(line, sizeof line, groups)) {
        // ID:CONTROLLERS:PATH; version 2's controllers are empty.
        char *first = strchr(line, ':');
        char *second = first ? strchr(first + 1, ':') : nullptr;
        if (!second)
            continue;
        const std::string controllers(first + 1, second);
        const bool match = option ? ("," + controllers + ",").find(std::string(",") + option + ",") != std::string::npos
                                  : controllers.empty();
        if (match) {
            path = second + 1;
            path.erase(path.find_last_not_of("\n") + 1);
        }
    }
    fclose(groups);
    return path.empty() ? std::string() : mountPoint + (path == "/" ? "" : path);
}

// Removes the cgroups that displays killed before they could left beside
// `parent`: those whose maker has gone (a running display's stays, even
// before its processes enter it), and which hold no process, or the
// kernel keeps them.
void removeLeftOvers(const std::string &parent)
{
    DIR *dir = opendir(parent.c_str());
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir)) {
        if (strncmp(entry->d_name, PREFIX, sizeof PREFIX - 1) != 0)
            continue;
        char *end = nullptr;
        const long maker = strtol(entry->d_name + sizeof PREFIX - 1, &end, 10);
        if (maker > 0 && !*end && kill(pid_t(maker), 0) != 0 && errno == ESRCH)
            rmdir((parent + "/" + entry->d_name).c_str());
    }
    closedir(dir);
}

// The deny list of version 1's device controller.
std::string denyWithController(const std::string &cgroup)
{
    if (!writeFile(cgroup + "/devices.deny", "c " + std::to_string(I2CCALL_DEV_MAJOR) + ":* rwm"))
        return failed("cannot deny the i2c-dev devices in " + cgroup);
    return std::string();
}

long bpf(int command, bpf_attr *attr)
{
    return syscall(SYS_bpf, command, attr, sizeof *attr);
}

// A device program on a cgroup of version 2: a character device of major
// 89 refused, everything else as the cgroups above allow.
std::string denyWithProgram(const std::string &cgroup)
{
    const bpf_insn program[] = {
        {BPF_LDX | BPF_MEM | BPF_W, 2, 1, 0, 0},                          // r2 = access and type
        {BPF_ALU | BPF_AND | BPF_K, 2, 0, 0, 0xffff},                     // the type
        {BPF_JMP | BPF_JNE | BPF_K, 2, 0, 4, BPF_DEVCG_DEV_CHAR},         // not a character device: allowed
        {BPF_LDX | BPF_MEM | BPF_W, 3, 1, 4, 0},                          // r3 = major
        {BPF_JMP | BPF_JNE | BPF_K, 3, 0, 2, I2CCALL_DEV_MAJOR},          // another major: allowed
        {BPF_ALU64 | BPF_MOV | BPF_K, 0, 0, 0, 0},                        // refused
        {BPF_JMP | BPF_EXIT, 0, 0, 0, 0},
        {BPF_ALU64 | BPF_MOV | BPF_K, 0, 0, 0, 1},                        // allowed
        {BPF_JMP | BPF_EXIT, 0, 0, 0, 0},
    };
    static const char license[] = "MIT";
    bpf_attr load{};
    load.prog_type = BPF_PROG_TYPE_CGROUP_DEVICE;
    load.insns = std::uint64_t(reinterpret_cast<uintptr_t>(program));
    load.insn_cnt = sizeof program / sizeof *program;
    load.license = std::uint64_t(reinterpret_cast<uintptr_t>(license));
    const int loaded = int(bpf(BPF_PROG_LOAD, &load));
    if (loaded < 0)
        return failed("cannot load a device program");
    const int dir = open(cgroup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bpf_attr attach{};
    attach.target_fd = std::uint32_t(dir);
    attach.attach_bpf_fd = std::uint32_t(loaded);
    attach.attach_type = BPF_CGROUP_DEVICE;
    attach.attach_flags = BPF_F_ALLOW_MULTI;
    const bool attached = dir >= 0 && bpf(BPF_PROG_ATTACH, &attach) == 0;
    const std::string error = attached ? std::string() : failed("cannot attach a device program to " + cgroup);
    if (dir >= 0)
        close(dir);
    close(loaded);
    return error;
}

}  // namespace

std::string make(std::string *why)
{
    if (geteuid() != 0) {
        *why = "only root may make one";
        return std::string();
    }
    const std::string controller = ownCgroup("cgroup", "devices");
    const std::string unified = ownCgroup("cgroup2", nullptr);
    const std::string parent = !controller.empty() ? controller : unified;
    if (parent.empty()) {
        *why = "no cgroup hierarchy is mounted";
        return std::string();
    }
    removeLeftOvers(parent);
    const std::string cgroup = parent + "/" + PREFIX + std::to_string(getpid());
    if (mkdir(cgroup.c_str(), 0755) != 0 && errno != EEXIST) {
        *why = failed("cannot make " + cgroup);
        return std::string();
    }
    *why = !controller.empty() ? denyWithController(cgroup) : denyWithProgram(cgroup);
    if (!why->empty()) {
        rmdir(cgroup.c_str());
        return std::string();
    }
    return cgroup;
}

std::string join(const std::string &cgroup)
{
    return writeFile(cgroup + "/cgroup.procs", "0") ? std::string() : failed("cannot enter " + cgroup);
}

void remove(const std::string &cgroup)
{
    // The kernel takes its processes out as they end, which may be a moment
    // after their parent has learnt of it.
    for (int attempt = 0; attempt < 100 && rmdir(cgroup.c_str()) != 0 && errno == EBUSY; ++attempt) {
        const timespec pause{0, 10000000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace devicecgroup
