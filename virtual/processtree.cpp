// SPDX-License-Identifier: MIT
#include "processtree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <utility>
#include <vector>
#include <signal.h>
// The cross toolchains' C library headers (glibc 2.36 as first released)
// declare the pidfd calls without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace processtree {

namespace {

// The parent of `pid` from /proc/PID/stat, or 0 when it is gone. The
// command name, in parentheses, may hold spaces and parentheses itself;
// the state and the parent follow the last ')'.
pid_t parentOf(pid_t pid)
{
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = fopen(path, "re");
    if (!f)
        return 0;
    char line[1024];
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    const char *end = read ? strrchr(line, ')') : nullptr;
    char state = 0;
    int parent = 0;
    if (!end || sscanf(end + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return pid_t(parent);
}

// Every process on the machine with its parent.
std::map<pid_t, pid_t> parents()
{
    std::map<pid_t, pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        if (pid_t parent = parentOf(pid_t(pid)))
            found[pid_t(pid)] = parent;
    }
    closedir(proc);
    return found;
}

// Signals `pid` if it is still the process that was found under `parent`
// (or has come to this process since): a pid that has been given to
// another process meanwhile is left alone.
void signalIfStill(pid_t pid, pid_t parent, int signal)
{
    const int fd = pidfd_open(pid, 0);
    if (fd < 0) {
        if (errno == ENOSYS)
            kill(pid, signal);
        return;
    }
    const pid_t now = parentOf(pid);
    if (now == parent || now == getpid())
        pidfd_send_signal(fd, signal, nullptr, 0);
    close(fd);
}

// Every process whose chain of parents leads to this one, with its parent.
std::vector<std::pair<pid_t, pid_t>> descendants()
{
    std::multimap<pid_t, pid_t> children;
    for (const auto &[pid, parent] : parents())
        children.emplace(parent, pid);
    std::vector<std::pair<pid_t, pid_t>> found;
    std::vector<pid_t> next{getpid()};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.emplace_back(it->second, parent);
            next.push_back(it->second);
        }
    }
    return found;
}

}  // namespace

bool becomeSubreaper()
{
    return prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0;
}

void signalAll(int signal)
{
    for (const auto &[pid, parent] : descendants())
        signalIfStill(pid, parent, signal);
}

bool reapChildren(pid_t owned)
{
    for (;;) {
        siginfo_t info = {};
        // A look first, without reaping: only those not owned are taken.
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0)
            return errno != ECHILD;
        if (info.si_pid == 0 || info.si_pid == owned)
            return true;
        waitpid(info.si_pid, nullptr, WNOHANG | __WALL);
    }
}

}  // namespace processtree
