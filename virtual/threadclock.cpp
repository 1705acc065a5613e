// SPDX-License-Identifier: MIT
// The scheduler's account of another program's threads, and the offsets of
// each processor's task clock from the monotonic clock.
#include "threadclock.h"

#include "i2ccall.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// How often one processor's offset is measured again: each loses a few
// microseconds a second to the hypervisor on a loaded machine.
constexpr long CALIBRATION_PERIOD_NS = 2000000;
// How long the sleeper is given to block before its account is read.
constexpr long SLEEPER_BLOCKS_NS = 200000;
// How often a returning thread's account is looked at.
constexpr long RETURN_POLL_NS = 10000;

void sleepFor(long ns)
{
    const timespec t{0, ns};
    nanosleep(&t, nullptr);
}

// A whole small file of /proc into `buffer`, NUL-terminated: its length, or -1.
long readSmall(const char *path, char *buffer, std::size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + got, size - 1 - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
        if (got == size - 1)
            break;
    }
    close(fd);
    buffer[got] = '\0';
    return long(got);
}

// The value of `key` in /proc/.../sched: "key   :   12345.678901" in ms
// with six decimals, or a plain count; in ns for the first.
bool field(const char *text, const char *key, bool milliseconds, std::int64_t *value)
{
    const std::size_t length = strlen(key);
    for (const char *at = strstr(text, key); at; at = strstr(at + 1, key)) {
        if ((at != text && at[-1] != '\n') || (at[length] != ' ' && at[length] != ':'))
            continue;
        const char *colon = strchr(at, ':');
        if (!colon)
            return false;
        char *end = nullptr;
        const long long whole = strtoll(colon + 1, &end, 10);
        if (end == colon + 1)
            return false;
        if (!milliseconds) {
            *value = whole;
            return true;
        }
        if (*end != '.')
            return false;
        const long long fraction = strtoll(end + 1, nullptr, 10);
        *value = std::int64_t(whole) * 1000000 + std::int64_t(fraction);
        return true;
    }
    return false;
}

// The processor that a thread runs on or last ran on, field 39 of its
// stat, and its state, field 3.
int processorOf(pid_t tid, char *state)
{
    char path[64];
    char text[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", int(tid));
    if (readSmall(path, text, sizeof text) <= 0)
        return -1;
    const char *p = strrchr(text, ')');
    if (!p)
        return -1;
    // Field 3, the state, follows the name; 36 more to the processor.
    *state = p[1] == ' ' ? p[2] : '?';
    for (int f = 2; f < 39 && p; ++f)
        p = strchr(p + 1, ' ');
    return p ? atoi(p + 1) : -1;
}

}  // namespace

char ThreadClock::state(pid_t tid, int *cpu)
{
    char s = '?';
    const int on = processorOf(tid, &s);
    if (cpu)
        *cpu = on;
    return on >= 0 ? s : '?';
}

bool ThreadClock::runs(pid_t tid, std::uint64_t *count)
{
    char path[64];
    char text[256];
    snprintf(path, sizeof path, "/proc/%d/schedstat", int(tid));
    long long ran = 0, waited = 0;
    unsigned long long times = 0;
    if (readSmall(path, text, sizeof text) <= 0 || sscanf(text, "%lld %lld %llu", &ran, &waited, &times) != 3)
        return false;
    *count = times;
    return true;
}

bool ThreadClock::read(pid_t tid, Account *account)
{
    const int cpu = processorOf(tid, &account->state);
    return cpu >= 0 && readOn(tid, cpu, account->state, account);
}

bool ThreadClock::readOn(pid_t tid, int cpu, char state, Account *account)
{
    char path[64];
    char text[4096];
    snprintf(path, sizeof path, "/proc/%d/sched", int(tid));
    if (readSmall(path, text, sizeof text) <= 0)
        return false;
    std::int64_t voluntary = 0, involuntary = 0;
    if (!field(text, "se.exec_start", true, &account->stamp) || !field(text, "se.sum_exec_runtime", true, &account->runtime)
        || !field(text, "nr_voluntary_switches", false, &voluntary)
        || !field(text, "nr_involuntary_switches", false, &involuntary))
        return false;
    // The scheduler's delay account: run time, time kept waiting, runs.
    snprintf(path, sizeof path, "/proc/%d/schedstat", int(tid));
    long long ran = 0, waited = 0;
    unsigned long long times = 0;
    if (readSmall(path, text, sizeof text) <= 0 || sscanf(text, "%lld %lld %llu", &ran, &waited, &times) != 3)
        return false;
    account->waited = waited;
    account->runs = times;
    account->voluntary = std::uint64_t(voluntary);
    account->involuntary = std::uint64_t(involuntary);
    account->cpu = cpu;
    account->state = state;
    return true;
}

ThreadClock::ThreadClock() : offsets(std::size_t(std::max(1L, sysconf(_SC_NPROCESSORS_CONF))))
{
    Account own;
    if (!read(pid_t(syscall(SYS_gettid)), &own) || pipe2(toSleeper, O_CLOEXEC) != 0 || pipe2(fromSleeper, O_CLOEXEC) != 0)
        return;
    parked = std::thread(&ThreadClock::sleeper, this);
    int ready = 0;
    if (::read(fromSleeper[0], &ready, sizeof ready) != sizeof ready)
        return;
    // Every processor once before the first call is judged.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (std::size_t cpu = 0; cpu < offsets.size(); ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            calibrate(int(cpu));
    usable = true;
    measureCosts(allowed);
    calibrator = std::thread([this, allowed] {
        while (!stopping) {
            for (std::size_t cpu = 0; cpu < offsets.size() && !stopping; ++cpu) {
                if (!CPU_ISSET(cpu, &allowed))
                    continue;
                sleepFor(CALIBRATION_PERIOD_NS);
                calibrate(int(cpu));
            }
        }
    });
}

ThreadClock::~ThreadClock()
{
    stopping = true;
    if (calibrator.joinable())
        calibrator.join();
    if (parked.joinable()) {
        const int stop = -1;
        if (write(toSleeper[1], &stop, sizeof stop) != sizeof stop)
            perror("lcd1602-virtual");
        parked.join();
    }
    for (int fd : {toSleeper[0], toSleeper[1], fromSleeper[0], fromSleeper[1]})
        if (fd >= 0)
            close(fd);
}

// A thread that goes to the processor it is told and blocks there at a
// moment it notes on the monotonic clock; the scheduler stamps the same
// moment on that processor's task clock.
void ThreadClock::sleeper()
{
    sleeperTid = pid_t(syscall(SYS_gettid));
    int cpu = 0;
    for (;;) {
        if (write(fromSleeper[1], &cpu, sizeof cpu) != sizeof cpu)
            return;
        blockedAt = i2ccall_now();
        if (::read(toSleeper[0], &cpu, sizeof cpu) != sizeof cpu || cpu < 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            cpu = -1;
    }
}

// The offset of `cpu`'s task clock: twice measured, the smaller kept, as
// anything that held the sleeper between its note and its block makes the
// stamp later.
void ThreadClock::calibrate(int cpu)
{
    std::int64_t best = 0;
    for (int round = 0; round < 2; ++round) {
        int ack = 0;
        if (write(toSleeper[1], &cpu, sizeof cpu) != sizeof cpu
            || ::read(fromSleeper[0], &ack, sizeof ack) != sizeof ack || ack != cpu)
            return;
        sleepFor(SLEEPER_BLOCKS_NS);
        Account a;
        if (!read(sleeperTid, &a) || a.cpu != cpu)
            return;
        const std::int64_t offset = a.stamp - blockedAt;
        if (round == 0 || offset < best)
            best = offset;
    }
    offsets[std::size_t(cpu)] = best ? best : 1;
}

namespace {

void pin(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

std::int64_t median(std::vector<std::int64_t> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return std::max<std::int64_t>(values[values.size() / 2], 0);
}

}  // namespace

// A thread of its own on processor `callerCpu`, under a filter that sends
// its getppid() to a listener on `listenerCpu` waiting in poll(), makes the
// call a few times, noting when it called and when the call returned; its
// account gives when it blocked and when it ran again.
ThreadClock::Costs ThreadClock::measure(int callerCpu, int listenerCpu)
{
    constexpr int ROUNDS = 12;
    int listener = -1;
    std::mutex m;
    std::condition_variable cv;
    bool installed = false;
    pid_t tid = 0;
    std::atomic<std::int64_t> called[ROUNDS], back[ROUNDS];
    for (int i = 0; i < ROUNDS; ++i)
        called[i] = back[i] = 0;
    std::thread caller([&] {
        pin(callerCpu);
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
        int fd = -1;
        if (prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) == 0)
            fd = int(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        {
            std::lock_guard<std::mutex> g(m);
            listener = fd;
            tid = pid_t(syscall(SYS_gettid));
            installed = true;
        }
        cv.notify_one();
        if (fd < 0)
            return;
        for (int i = 0; i < ROUNDS; ++i) {
            sleepFor(SLEEPER_BLOCKS_NS);    // the listener waits in poll() meanwhile
            called[i] = i2ccall_now();
            if (syscall(SYS_getppid) < 0)
                return;
            back[i] = i2ccall_now();
        }
    });
    std::vector<std::int64_t> in, out;
    std::thread answerer([&] {
        pin(listenerCpu);
        {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return installed; });
        }
        seccomp_notif_sizes sizes{};
        if (listener < 0 || syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
            return;
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
        for (int i = 0; i < ROUNDS; ++i) {
            pollfd p{listener, POLLIN, 0};
            std::fill(buffer.begin(), buffer.end(), 0);
            auto *request = reinterpret_cast<seccomp_notif *>(buffer.data());
            if (poll(&p, 1, 1000) != 1 || ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0)
                return;
            Account a;
            const bool seen = read(tid, &a);
            seccomp_notif_resp r{};
            r.id = request->id;
            r.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            const std::int64_t answeredAt = i2ccall_now();
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &r) != 0)
                return;
            const std::atomic<bool> never{false};
            const Return again = seen ? returnOf(tid, a, answeredAt, 5000000, never) : Return{};
            for (const std::int64_t until = i2ccall_now() + 5000000; !back[i] && i2ccall_now() < until;)
                sleepFor(RETURN_POLL_NS);
            if (!back[i])
                return;
            const std::int64_t blocked = seen ? monotonic(a.stamp, a.cpu) : 0;
            if (blocked && a.cpu == callerCpu)
                in.push_back(blocked - called[i]);
            if (again.known)
                out.push_back(back[i] - again.at);
        }
    });
    answerer.join();
    // A call still held for the listener fails once it is closed.
    if (listener >= 0)
        close(listener);
    caller.join();
    return {median(in), median(out)};
}

// The kernel's part measured with the listener on the caller's processor
// and on another.
void ThreadClock::measureCosts(const cpu_set_t &allowed)
{
    std::vector<int> cpus;
    for (std::size_t cpu = 0; cpu < offsets.size() && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(int(cpu));
    if (cpus.empty())
        return;
    together = measure(cpus[0], cpus[0]);
    apart = cpus.size() > 1 ? measure(cpus[0], cpus[1]) : together;
}

std::int64_t ThreadClock::monotonic(std::int64_t stamp, int cpu) const
{
    if (cpu < 0 || std::size_t(cpu) >= offsets.size())
        return 0;
    const std::int64_t offset = offsets[std::size_t(cpu)];
    return offset ? stamp - offset : 0;
}

ThreadClock::Return ThreadClock::returnFrom(const Account &blocked, const Account &next, std::int64_t answeredAt,
                                            std::int64_t until) const
{
    Return r;
    r.earliest = answeredAt;
    r.latest = until;
    // It has run since, without being switched on the way, or it blocked
    // once after a stretch of running: either way its stamp less the time
    // it ran is when it was put on the processor.
    if (next.involuntary != blocked.involuntary || next.voluntary > blocked.voluntary + 1)
        return r;
    const std::int64_t stamp = next.stamp - (next.runtime - blocked.runtime);
    const std::int64_t at = monotonic(stamp, next.cpu);
    if (!at)
        return r;
    r.known = true;
    r.at = std::clamp(at, answeredAt, std::max(answeredAt, until));
    r.waited = next.waited;
    r.stamp = stamp - (at - r.at);
    r.cpu = next.cpu;
    return r;
}

ThreadClock::Return ThreadClock::returnOf(pid_t tid, const Account &blocked, std::int64_t answeredAt,
                                          std::int64_t boundNs, const std::atomic<bool> &settled) const
{
    Return r;
    r.earliest = r.latest = answeredAt;
    while (!settled) {
        // Running, or about to: its account is read once it blocks again
        // (in its next call or a sleep), as reading it holds its run queue.
        if (state(tid, nullptr) == 'R' && i2ccall_now() - answeredAt < boundNs) {
            sleepFor(RETURN_POLL_NS);
            continue;
        }
        Account a;
        const bool seen = read(tid, &a);
        const std::int64_t now = i2ccall_now();
        r.latest = now;
        if (!seen)
            return r;
        if (a.runtime != blocked.runtime || a.voluntary != blocked.voluntary || a.involuntary != blocked.involuntary)
            return returnFrom(blocked, a, answeredAt, now);
        if (now - answeredAt > boundNs)
            return r;
        sleepFor(RETURN_POLL_NS);
    }
    return r;
}
