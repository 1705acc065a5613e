// SPDX-License-Identifier: MIT
#ifndef DIRECTCALLS_H
#define DIRECTCALLS_H

#include "threadclock.h"

#include <linux/filter.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class OpenCalls;
namespace sim {
class Bus;
}

// The i2c-dev calls that a program makes past the preload (a statically
// linked program, a Go program, system calls made directly, a child that
// dropped LD_PRELOAD), answered here as the preload answers the others: a
// seccomp filter, installed in the program before it starts, sends this
// process every open, every i2c-dev ioctl, the ioctls that a socket
// answers otherwise than i2c-dev, and every read and write of a
// descriptor above 2 of the whole process tree. The opens are looked up
// for the program (OpenCalls); the calls on files of the line are made on
// the program's behalf (sim/i2ccall.h); a call on a real i2c-dev node's
// descriptor that came from outside is EBADF; everything else goes on in
// the kernel as it would have. The filter itself refuses the ways to a
// file that no path shows (handles, mount trees, io_uring), the making of
// i2c-dev nodes, and ends a program whose system calls are another
// architecture's.
class DirectCalls
{
public:
    // The filter, for `install`; none where this machine's architecture
    // has none written.
    static std::vector<sock_filter> filter();
    // In the program's process, between fork and exec: installs the filter
    // and sends its listener on `channel` (a socket), or nothing where the
    // kernel refuses. Only system calls, as a forked child may make them.
    static void install(const std::vector<sock_filter> &filter, int channel);
    // Whether the kernel can send a filter's calls to a listener at all.
    static bool available(std::string *why);

    // Answers for the line's node (the testbed's file `node`, taking files
    // at `socketPath`), of `bus`.
    // `nodeAtName`: whether the node is bound at /dev/i2c-LINE in the
    // program's namespace.
    DirectCalls(const sim::Bus &bus, int line, std::string node, std::string socketPath, bool nodeAtName);
    // The listener is closed: what the program asks after that fails.
    ~DirectCalls();
    DirectCalls(const DirectCalls &) = delete;
    DirectCalls &operator=(const DirectCalls &) = delete;

    // Takes the listener that `install` sent on `channel`; false when none
    // came.
    bool receive(int channel);
    // From now on the node refuses an open with EACCES unless the process
    // may override file modes (CAP_DAC_OVERRIDE), as a node of a group
    // that the user is not in does. Called before receive.
    void refuseWithoutOverride() { refusing = true; }

    // The calls on files of the line whose time the scheduler's account
    // could not give (judged as they arrived, or after an answer as if the
    // program had run again at once), and the most any of them may have
    // been laid late on the program's timeline, in ns.
    struct Uncertainty {
        std::uint64_t calls = 0;
        std::int64_t lateNs = 0;
    };
    Uncertainty uncertainty() const;

private:
    struct Notice;
    void run();
    void handle(Notice &n);
    void refuseArchitecture(const Notice &n);
    void call(Notice n);
    void work();
    void respond(std::uint64_t id, long result);
    std::vector<std::pair<pid_t, ThreadClock::Account>> blockedCallers();
    bool firstBlock(pid_t tid, std::int64_t taking, ThreadClock::Account *account) const;
    struct Stamp;
    Stamp stamp(const Notice &n);
    void returned(const Notice &n, const Stamp &s, std::uint64_t generation, std::atomic<bool> &settled);
    struct Pending;
    void settle(std::map<pid_t, Pending>::iterator p, const ThreadClock::Return &back);
    void proceed(std::uint64_t id);

    const sim::Bus &bus;
    const int line;
    const std::string node;
    const std::string socketPath;
    const bool nodeAtName;
    std::unique_ptr<OpenCalls> opens;
    std::set<pid_t> refused;             // the processes ended for their architecture
    bool refusing = false;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::size_t noticeSize = 0;
    std::thread thread;

    // The calls on files of the line wait for the wire on threads of their
    // own, a few at a time; the opens of other programs do not wait.
    mutable std::mutex lock;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    std::atomic<std::size_t> queued{0};   // the queue's length, for a worker that looks without the lock
    std::atomic<int> looking{0};          // the workers awake and looking for a call
    std::vector<std::thread> workers;
    bool stopping = false;

    // The program tree's timeline: the lag of the call that last returned
    // into any of its threads (i2ccall.h), and how late that return may be
    // taken; the threads' returns still being looked for.
    std::unique_ptr<ThreadClock> clock;
    std::int64_t ownLag = 0;
    std::int64_t *treeLag = &ownLag;      // the testbed's timeline where it can be mapped
    std::int64_t lagLate = 0;
    std::int64_t lastAnswer = 0;
    int returnsPending = 0;
    // A call whose answer went, its thread's return still being looked for:
    // by the worker that made it, or from the thread's next call, whichever
    // comes first; `settled` is the worker's, which stops looking.
    struct Pending {
        ThreadClock::Account blocked;
        bool accounted;
        std::int64_t end;
        std::int64_t answeredAt;
        ThreadClock::Costs costs;
        std::atomic<bool> *settled;
        std::uint64_t generation;
    };
    std::map<pid_t, Pending> pending;     // by thread
    std::uint64_t generations = 0;
    std::vector<pid_t> callers;           // the threads that made calls on files of the line
    std::atomic<bool> lineCalls{false};   // whether the tree has called on files of the line
    std::int64_t lastReturn = 0;          // when the call that set `lag` returned into its thread
    ThreadClock::Return resumed;          // when that thread ran again after the answer, as known
    pid_t resumedThread = 0;
    std::map<pid_t, std::int64_t> waited; // each caller's time kept waiting as its last call returned
    std::condition_variable returnsKnown;
    Uncertainty uncertain;
};

#endif
