// SPDX-License-Identifier: MIT
// The PID namespace of the display and its program, and the process left
// outside it.
#include "processnamespace.h"

#include "devicecgroup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace processnamespace {

namespace {

pid_t display = 0;

void passOn(int signal)
{
    if (display > 0)
        kill(display, signal);
}

// Outside: the signals that end a run go to the display; once it has
// ended, this process ends as it did.
[[noreturn]] void stayOutside(pid_t child, const std::string &cgroup)
{
    display = child;
    struct sigaction action = {};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaction(signal, &action, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!cgroup.empty())
        devicecgroup::remove(cgroup);
    if (WIFSIGNALED(status)) {
        // Ended by a signal: so is this process, with its core left alone.
        const int signal = WTERMSIG(status);
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigaction(signal, &plain, nullptr);
        prctl(PR_SET_DUMPABLE, 0);
        kill(getpid(), signal);
        _exit(128 + signal);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

std::string enter(const std::string &cgroup, std::string *cgroupWhy, bool *limited)
{
    *limited = false;
    int told[2];
    if (pipe2(told, O_CLOEXEC) != 0)
        return std::string("cannot make a PID namespace: ") + strerror(errno);
    // A fork into a new PID namespace and a mount namespace of its own, for
    // its /proc; this process's own namespaces stay as they are.
    const pid_t child = pid_t(syscall(SYS_clone, CLONE_NEWPID | CLONE_NEWNS | SIGCHLD, 0, 0, 0, 0));
    if (child < 0) {
        *limited = errno == EAGAIN || errno == ENOMEM;
        const std::string why = std::string("cannot make a PID namespace: ") + strerror(errno);
        close(told[0]);
        close(told[1]);
        return why;
    }
    if (child == 0) {
        close(told[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!cgroup.empty())
            *cgroupWhy = devicecgroup::join(cgroup);
        int error = 0;
        if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            error = errno;
        ssize_t n = write(told[1], &error, sizeof error);
        (void)n;
        close(told[1]);
        if (error)
            _exit(0);
        return std::string();
    }
    close(told[1]);
    int error = 0;
    ssize_t n;
    do
        n = read(told[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    close(told[0]);
    if (n != sizeof error || error) {
        waitpid(child, nullptr, 0);
        return std::string("cannot mount a /proc of its own: ") + strerror(n == sizeof error ? error : EIO);
    }
    stayOutside(child, cgroup);
}

}  // namespace processnamespace
