// SPDX-License-Identifier: MIT
#ifndef THREADCLOCK_H
#define THREADCLOCK_H

#include <sched.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// When a thread of another program made its system call and when it ran
// again after the answer, from the scheduler's own account of the thread
// (/proc/PID/task/TID/sched and stat), not from when the display heard of
// the call or sent its answer: both of those come late by however long the
// machine kept the display's or the program's thread from running.
//
// The scheduler stamps a thread (se.exec_start) when it stops running, as
// it blocks in a call, and when it is put on a processor again; with the
// thread's run time (se.sum_exec_runtime) and its counts of switches, the
// moment it came back to run follows. Those stamps are on each processor's
// own task clock, which differs from the monotonic clock by what that
// processor has lost to the hypervisor and to interrupts, and drifts with
// it: a thread of this clock's own, put on each processor in turn, keeps
// the offsets measured.
class ThreadClock
{
public:
    // The scheduler's account of a thread at one moment.
    struct Account {
        std::int64_t stamp = 0;             // se.exec_start, on `cpu`'s task clock, ns
        std::int64_t runtime = 0;           // se.sum_exec_runtime, ns
        std::int64_t waited = 0;            // time spent ready to run but kept waiting, ns
        std::uint64_t voluntary = 0;        // switches as it blocked
        std::uint64_t involuntary = 0;      // switches as it was preempted
        std::uint64_t runs = 0;             // times it was put on a processor
        int cpu = -1;                       // where it runs, or last ran
        char state = '?';                   // as /proc shows it: R running, S sleeping, ...
    };
    // When a blocked thread ran again: `at` on the monotonic clock, or
    // `known` false where the account could not tell (it ran, blocked and
    // was switched more than once before it was looked at), the thread
    // then having come back between `earliest` and `latest`.
    struct Return {
        bool known = false;
        std::int64_t at = 0;
        std::int64_t earliest = 0;
        std::int64_t latest = 0;
        std::int64_t waited = 0;            // the thread's Account::waited as it came back
        std::int64_t stamp = 0;             // `at` on `cpu`'s task clock
        int cpu = -1;
    };

    // Starts measuring the processors' offsets; `available()` says whether
    // this system keeps the accounts at all.
    ThreadClock();
    ~ThreadClock();
    ThreadClock(const ThreadClock &) = delete;
    ThreadClock &operator=(const ThreadClock &) = delete;

    bool available() const { return usable; }
    // The account of thread `tid` now; false where it cannot be read.
    // Reading it holds the thread's run queue for a moment.
    static bool read(pid_t tid, Account *account);
    // The same, with its state and processor as state() gave them.
    static bool readOn(pid_t tid, int cpu, char state, Account *account);
    // Its state alone, as /proc shows it (R, S, D, ...; '?' where it cannot
    // be read), and the processor it runs or last ran on, which holds
    // nothing the thread might need.
    static char state(pid_t tid, int *cpu);
    // How many times it has been put on a processor (Account::runs), the
    // cheapest look.
    static bool runs(pid_t tid, std::uint64_t *count);
    // The monotonic time of the scheduler's `stamp` on `cpu`; 0 where that
    // processor's offset is not known yet.
    std::int64_t monotonic(std::int64_t stamp, int cpu) const;
    // The kernel's own part of a call sent to a listener, which is no part
    // of the program's time: from the call to the thread's block (which
    // includes waking the listener, an interrupt to another processor
    // where the listener sleeps there), and from its being put on a
    // processor again to the call's return into the program. Measured at
    // the start on threads of this process's own; 0 where it cannot be.
    struct Costs {
        std::int64_t entry = 0;
        std::int64_t exit = 0;
    };
    // With a listener that was woken on processor `listenerCpu` for a
    // caller on `callerCpu`, or that was awake already (`woken` false).
    Costs costs(bool woken, int callerCpu, int listenerCpu) const
    {
        return woken && callerCpu != listenerCpu ? apart : together;
    }
    // When thread `tid`, blocked in a call as `blocked` says, ran again
    // after its answer went at `answeredAt`: looked for until `boundNs`
    // after that.
    // Looking ends early, with nothing known, once `settled` is true.
    Return returnOf(pid_t tid, const Account &blocked, std::int64_t answeredAt, std::int64_t boundNs,
                    const std::atomic<bool> &settled) const;
    // The same from the thread's account as it blocked in its next call:
    // `known` where it ran straight there.
    Return returnFrom(const Account &blocked, const Account &next, std::int64_t answeredAt, std::int64_t until) const;

private:
    void calibrate(int cpu);
    void measureCosts(const cpu_set_t &allowed);
    Costs measure(int callerCpu, int listenerCpu);
    void sleeper();

    bool usable = false;
    Costs together, apart;
    std::vector<std::atomic<std::int64_t>> offsets;    // by processor: stamp less monotonic; 0: not known
    std::thread calibrator, parked;
    std::atomic<bool> stopping{false};
    int toSleeper[2] = {-1, -1};
    int fromSleeper[2] = {-1, -1};
    std::atomic<pid_t> sleeperTid{0};
    std::atomic<std::int64_t> blockedAt{0};
};

#endif
