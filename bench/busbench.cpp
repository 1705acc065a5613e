// SPDX-License-Identifier: MIT
// lcd1602-busbench: what a call on the virtual display's bus costs, on both
// of a program's roads to it, against the machine's own round trips of the
// same kind, and how far the display's judgement of time is from a real
// bus. Side by side in one run it measures
//  - the bare round trips: a SOCK_SEQPACKET request and answer between two
//    processes (the preload's road is one), and a seccomp user notification
//    answered by another process (the filter's road is one);
//  - for write(), SMBus Send Byte and I2C_RDWR, N calls each (default 2000)
//    at each bus speed (default 100 kHz, 400 kHz, 1 MHz and 3.4 MHz) on
//    lcd1602-virtual: the median time per call of lcd1602-busclient linked
//    dynamically (the preload's road) and statically (the filter's), less
//    the call's time on the wire, over the bare round trip of its kind;
//  - the verdict error on each road: the gaps between the controller's
//    latches in the display's log (--log) against the gaps that a real bus
//    gives for the same calls, each as long as its bits on the wire, and the
//    client's own time between them as it measured it (median and largest
//    difference), and the mean difference per gap;
//  - 1-byte write()s to an ordinary file: bare, and on the display on each
//    road, the program's other I/O.
//   lcd1602-busbench [--calls N] [--virtual PROGRAM] [--bus-speeds HZ,HZ...]
#include "timing.h"

#include "sim/wire.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A character is two nibbles, each three expander bytes: data, data with E
// high, data with E low; the controller latches it at the sixth.
constexpr int CHARACTER_BYTES = 6;

// How the client sends its characters: a call for each, or for each byte.
struct Kind {
    const char *name;
    const char *label;
    int bytesPerCall;
};
const Kind KINDS[] = {
    {"write", "write()", CHARACTER_BYTES},
    {"smbus", "SMBus Send Byte", 1},
    {"rdwr", "I2C_RDWR", CHARACTER_BYTES},
};

// The roads of a program's calls: the client that takes each.
struct Road {
    const char *name;
    const char *client;
};
const Road ROADS[] = {{"preload", BUSCLIENT}, {"filter", BUSCLIENT_STATIC}};

int64_t now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double medianMicroseconds(std::vector<int64_t> ns)
{
    std::vector<double> us;
    for (int64_t n : ns)
        us.push_back(double(n) / 1000.0);
    return bench::median(us);
}

// ---- The bare round trips ---------------------------------------------------

// A record as long as a call's header, to another process and back, N times.
double bareSeqpacket(int n)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    char record[80] = {};
    const pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        for (ssize_t got; (got = recv(pair[1], record, sizeof record, 0)) > 0;)
            if (send(pair[1], record, size_t(got), MSG_NOSIGNAL) != got)
                break;
        _exit(0);
    }
    close(pair[1]);
    std::vector<int64_t> times;
    for (int i = 0; i < n && child > 0; ++i) {
        const int64_t before = now();
        if (send(pair[0], record, sizeof record, MSG_NOSIGNAL) != ssize_t(sizeof record)
            || recv(pair[0], record, sizeof record, 0) != ssize_t(sizeof record))
            break;
        times.push_back(now() - before);
    }
    close(pair[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return medianMicroseconds(times);
}

#if defined(__x86_64__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_ARM;
#elif defined(__i386__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_I386;
#else
constexpr unsigned NATIVE_ARCH = 0;
#endif

// A record of one byte that carries a descriptor (SCM_RIGHTS).
struct DescriptorRecord {
    char byte = 0;
    iovec iov{&byte, 1};
    msghdr m{};
    union {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control{};

    DescriptorRecord()
    {
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control.bytes;
        m.msg_controllen = sizeof control.bytes;
    }
    DescriptorRecord(const DescriptorRecord &) = delete;
    DescriptorRecord &operator=(const DescriptorRecord &) = delete;
};

// In a child: getppid() sent to the listener of a filter of its own, the
// listener passed to the parent on SOCK, then N of them timed, their
// times written back on SOCK.
[[noreturn]] void notifiedChild(int sock, int n)
{
    const sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{sizeof code / sizeof *code, const_cast<sock_filter *>(code)};
    if (!NATIVE_ARCH || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        _exit(1);
    const int listener = int(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (listener < 0)
        _exit(1);
    DescriptorRecord record;
    cmsghdr *c = CMSG_FIRSTHDR(&record.m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &listener, sizeof listener);
    if (sendmsg(sock, &record.m, 0) != 1)
        _exit(1);
    close(listener);
    std::vector<int64_t> times(static_cast<std::size_t>(n));
    for (int64_t &t : times) {
        const int64_t before = now();
        syscall(SYS_getppid);
        t = now() - before;
    }
    const ssize_t length = ssize_t(times.size() * sizeof(int64_t));
    _exit(write(sock, times.data(), size_t(length)) == length ? 0 : 1);
}

// A system call of another process sent to this one and answered, N times;
// 0 where the system has no user notifications.
double bareNotification(int n)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        notifiedChild(pair[1], n);
    }
    close(pair[1]);
    DescriptorRecord record;
    int listener = -1;
    if (child > 0 && recvmsg(pair[0], &record.m, MSG_CMSG_CLOEXEC) == 1 && CMSG_FIRSTHDR(&record.m))
        memcpy(&listener, CMSG_DATA(CMSG_FIRSTHDR(&record.m)), sizeof listener);
    for (int i = 0; i < n && listener >= 0; ++i) {
        seccomp_notif notice{};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &notice) != 0)
            break;
        seccomp_notif_resp answer{};
        answer.id = notice.id;
        answer.val = 1;
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) != 0)
            break;
    }
    if (listener >= 0)
        close(listener);
    std::vector<int64_t> times(static_cast<std::size_t>(n));
    const ssize_t length = ssize_t(times.size() * sizeof(int64_t));
    const bool measured = listener >= 0 && recv(pair[0], times.data(), size_t(length), MSG_WAITALL) == length;
    close(pair[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return measured ? medianMicroseconds(times) : 0;
}

// ---- The calls on the display ------------------------------------------------

struct Timeline {
    std::vector<int64_t> made, returned;
};

Timeline readTimeline(const std::string &path)
{
    Timeline t;
    std::ifstream in(path);
    long long made, returned;
    while (in >> made >> returned) {
        t.made.push_back(made);
        t.returned.push_back(returned);
    }
    return t;
}

// The times of the characters that the display's log shows written, in ns.
std::vector<int64_t> loggedCharacters(const std::string &path)
{
    std::vector<int64_t> times;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.find(" Write '") != std::string::npos)
            times.push_back(std::llround(std::stod(line) * 1e9));
    return times;
}

// Runs the program; its exit status.
int spawn(const std::vector<std::string> &args)
{
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Options {
    int calls = 2000;
    std::vector<long> speeds{100000, 400000, 1000000, 3400000};
    std::string virtualProgram = VIRTUAL_PROGRAM;
};

double medianCall(const Timeline &t)
{
    std::vector<int64_t> ns;
    for (std::size_t i = 0; i < t.made.size(); ++i)
        ns.push_back(t.returned[i] - t.made[i]);
    return medianMicroseconds(ns);
}

struct Verdict {
    double medianError = 0, largestError = 0;   // us
    double drift = 0;                           // us per gap, on average
    std::size_t latches = 0;
};

// The log's latches against those that a real bus gives for the client's
// calls: each as long as its bits, the client's own time between them.
Verdict verdictError(const Timeline &t, const std::vector<int64_t> &logged, const Kind &kind, long speed)
{
    const int64_t bit = 1000000000 / speed;
    const int perCharacter = CHARACTER_BYTES / kind.bytesPerCall;
    const std::size_t characters = t.made.size() / std::size_t(perCharacter);
    Verdict v;
    if (logged.size() < characters || characters < 2)
        return v;
    std::vector<int64_t> real, model(logged.end() - long(characters), logged.end());
    int64_t start = 0;
    for (std::size_t call = 0; call < t.made.size(); ++call) {
        if (call % std::size_t(perCharacter) == std::size_t(perCharacter - 1))
            real.push_back(start + sim::wire::bitsToByte(kind.bytesPerCall - 1) * bit);
        if (call + 1 < t.made.size())
            start += sim::wire::messageBits(kind.bytesPerCall) * bit + (t.made[call + 1] - t.returned[call]);
    }
    std::vector<double> errors;
    for (std::size_t i = 1; i < characters; ++i)
        errors.push_back(std::fabs(double((model[i] - model[i - 1]) - (real[i] - real[i - 1]))) / 1000.0);
    v.medianError = bench::median(errors);
    for (double e : errors)
        v.largestError = std::max(v.largestError, e);
    v.drift = double((model.back() - model.front()) - (real.back() - real.front())) / 1000.0 / double(characters - 1);
    v.latches = characters;
    return v;
}

// One road's run of the kind at the speed: the client's timeline and the
// display's log; false where it failed.
bool runOnDisplay(const Options &o, const std::vector<std::string> &client, long speed, const std::string &log)
{
    std::vector<std::string> command{o.virtualProgram, "--headless", "--log", log};
    if (speed)
        command.insert(command.end(), {"--bus-speed", std::to_string(speed)});
    command.push_back("--");
    command.insert(command.end(), client.begin(), client.end());
    if (spawn(command) == 0)
        return true;
    fprintf(stderr, "lcd1602-busbench: %s failed on %s\n", client.front().c_str(), o.virtualProgram.c_str());
    return false;
}

struct Measured {
    double call = 0;            // us, median
    Verdict verdict;
    bool ok = false;
};

// The time over the wire, over the bare round trip.
std::string ratio(double over, double bare)
{
    char text[32];
    if (bare > 0)
        snprintf(text, sizeof text, "%.2f", over / bare);
    else
        snprintf(text, sizeof text, "-");
    return text;
}

int runBenchmark(const Options &o)
{
    char pattern[] = "/tmp/lcd1602-busbench.XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        return 1;
    const std::string timeline = std::string(dir) + "/timeline", log = std::string(dir) + "/log",
                      file = std::string(dir) + "/file";
    const int rounds = std::max(o.calls, 2000);
    const double seqpacket = bareSeqpacket(rounds), notification = bareNotification(rounds);
    printf("Bare round trips between two processes (median of %d):\n", rounds);
    printf("%-44s %8.1f us\n", "SOCK_SEQPACKET request and answer", seqpacket);
    if (notification > 0)
        printf("%-44s %8.1f us\n", "seccomp user notification and answer", notification);
    else
        printf("%-44s %11s\n", "seccomp user notification and answer", "unavailable");
    printf("\n%d calls of each kind on %s, the median per call;\n"
           "over/rt: its time over the wire's, over the bare round trip of its road\n",
           o.calls, o.virtualProgram.c_str());
    printf("%-16s %8s %8s %11s %8s %11s %8s\n", "call", "bus", "wire us", "preload us", "over/rt", "filter us",
           "over/rt");
    std::vector<std::string> verdicts;
    int status = 0;
    for (const Kind &kind : KINDS)
        for (long speed : o.speeds) {
            const double wire = double(sim::wire::messageBits(kind.bytesPerCall)) * 1e6 / double(speed);
            Measured m[2];
            for (int road = 0; road < 2; ++road) {
                const std::vector<std::string> client{ROADS[road].client, "--calls", std::to_string(o.calls),
                                                      "--timeline", timeline, kind.name};
                m[road].ok = runOnDisplay(o, client, speed, log);
                if (!m[road].ok) {
                    status = 1;
                    continue;
                }
                const Timeline t = readTimeline(timeline);
                m[road].call = medianCall(t);
                m[road].verdict = verdictError(t, loggedCharacters(log), kind, speed);
            }
            printf("%-16s %4ld kHz %8.1f %11.1f %8s %11.1f %8s\n", kind.label, speed / 1000, wire, m[0].call,
                   ratio(m[0].call - wire, seqpacket).c_str(), m[1].call,
                   ratio(m[1].call - wire, notification).c_str());
            fflush(stdout);
            char row[160];
            snprintf(row, sizeof row, "%-16s %4ld kHz %8.1f %6.1f %10.2f %8.1f %6.1f %10.2f", kind.label, speed / 1000,
                     m[0].verdict.medianError, m[0].verdict.largestError, m[0].verdict.drift,
                     m[1].verdict.medianError, m[1].verdict.largestError, m[1].verdict.drift);
            verdicts.push_back(row);
        }
    printf("\nThe verdict error: the gaps between the controller's latches against a real\n"
           "bus's for the same calls and the client's own time between them, us\n");
    printf("%-25s %26s %26s\n", "", "preload", "filter");
    printf("%-16s %8s %8s %6s %10s %8s %6s %10s\n", "call", "bus", "median", "max", "mean/gap", "median", "max",
           "mean/gap");
    for (const std::string &row : verdicts)
        printf("%s\n", row.c_str());

    // The program's other I/O: a file that no display has a part in.
    const std::vector<std::string> writes{"--calls", std::to_string(o.calls), "--timeline", timeline, "file-writes",
                                          file};
    double bare = 0, onDisplay[2] = {0, 0};
    std::vector<std::string> command{BUSCLIENT};
    command.insert(command.end(), writes.begin(), writes.end());
    if (spawn(command) == 0)
        bare = medianCall(readTimeline(timeline));
    for (int road = 0; road < 2; ++road) {
        std::vector<std::string> client{ROADS[road].client};
        client.insert(client.end(), writes.begin(), writes.end());
        if (runOnDisplay(o, client, 0, log))
            onDisplay[road] = medianCall(readTimeline(timeline));
        else
            status = 1;
    }
    printf("\n%d write()s of one byte to an ordinary file, the median per call\n", o.calls);
    printf("%-25s %8s %11s %8s %11s %8s\n", "", "bare us", "preload us", "/bare", "filter us", "/bare");
    printf("%-25s %8.2f %11.2f %8s %11.2f %8s\n", "write() of 1 byte", bare, onDisplay[0],
           ratio(onDisplay[0], bare).c_str(), onDisplay[1], ratio(onDisplay[1], bare).c_str());
    for (const std::string &f : {timeline, log, file})
        unlink(f.c_str());
    rmdir(dir);
    return status;
}

void usage()
{
    fprintf(stderr, "usage: lcd1602-busbench [--calls N] [--virtual PROGRAM] [--bus-speeds HZ,HZ...]\n");
}

}  // namespace

int main(int argc, char *argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--calls" && value && atoi(value) > 1)
            o.calls = atoi(argv[++i]);
        else if (a == "--virtual" && value)
            o.virtualProgram = argv[++i];
        else if (a == "--bus-speeds" && value) {
            o.speeds.clear();
            std::istringstream list(argv[++i]);
            for (std::string speed; std::getline(list, speed, ',');)
                if (atol(speed.c_str()) > 0)
                    o.speeds.push_back(atol(speed.c_str()));
            if (o.speeds.empty()) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    return runBenchmark(o);
}
