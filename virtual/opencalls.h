// SPDX-License-Identifier: MIT
#ifndef OPENCALLS_H
#define OPENCALLS_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// The opens that a program past the preload makes, which the seccomp
// filter sends to DirectCalls: each path is looked up as the kernel looks
// it up for that program (through its own root, working directory or
// directory descriptor, with its openat2 resolve flags), on threads of
// their own, so that a file system that never answers holds only its own
// lookup. An open of the virtual line's node gets a file of the line; one
// that finds a real i2c-dev node, that cannot be looked up for any reason
// or whose lookup does not end within LOOKUP_BOUND_MS gets the error the
// kernel gives for a node that is not there, or the lookup's own; only an
// open whose path leads to something else goes on in the kernel.
class OpenCalls
{
public:
    static constexpr int LOOKUP_BOUND_MS = 2000;

    // An open the listener received: its system call and arguments.
    struct Open {
        std::uint64_t id;
        pid_t tid;
        int nr;
        std::uint64_t args[6];
    };

    // For the listener `listener` (not taken over), the testbed's node file
    // `node` of line `line`, whose socket takes files at `socketPath`;
    // `nodeAtName`: whether the node is bound at /dev/i2c-LINE in the
    // program's namespace, where a lookup finds it; `refusing`: whether the
    // node refuses an open with EACCES unless the thread may override file
    // modes (CAP_DAC_OVERRIDE), as a node of a group that the user is not
    // in does.
    OpenCalls(int listener, int line, std::string node, std::string socketPath, bool nodeAtName,
              bool refusing = false);
    // Lookups still held by a file system are left to end by themselves.
    ~OpenCalls();
    OpenCalls(const OpenCalls &) = delete;
    OpenCalls &operator=(const OpenCalls &) = delete;

    // Looks the open up on a lookup thread, which answers it.
    void take(const Open &open);
    // Answers the opens whose bound has passed; the milliseconds until the
    // next one's, or -1 when none waits.
    int expire();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};

// The process whose thread `tid` is, or 0 when it has gone.
pid_t processOf(pid_t tid);
// A pidfd of thread `tid`, for the descriptors it sees (its own table, where
// it made one), or -1 with errno.
int threadPidfd(pid_t tid);

#endif
