// SPDX-License-Identifier: MIT
// The seccomp filter of the program's tree and the answers to what it sends.
#include "directcalls.h"

#include "i2ccall.h"
#include "opencalls.h"
#include "threadclock.h"

#include "sim/bus.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <fcntl.h>
#include <linux/audit.h>
#include <seccomp.h>
#include <linux/i2c-dev.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int WORKERS = 4;
// The longest a call made for a program waits for its answer; far more
// than any call's time on the wire.
constexpr int ANSWER_BOUND_MS = 10000;
// How long after its answer a thread's return to running is looked for,
// and how long a call waits for the return of the one before it: past
// that, a call is judged as it arrived.
constexpr std::int64_t RETURN_BOUND_NS = 5000000;
constexpr auto RETURN_WAIT = std::chrono::milliseconds(10);
// How often a caller seen running as its notice came is looked at again,
// as it may still be on its way into the call.
constexpr int ENTERING_LOOKS = 20;
// How many of the threads that called last are looked at before a notice
// is taken; another thread's call is looked at after.
constexpr std::size_t LOOKED_AT_CALLERS = 4;
// How long the thread that takes notices stays awake after one, once the
// tree calls on files of the line.
constexpr std::int64_t AWAKE_AFTER_NOTICE_NS = 2000000;
// x32 system calls on x86-64: the same architecture, another table.
constexpr std::uint32_t X32_SYSCALL_BIT = 0x40000000;
// The low 32 bits of an argument, which is all the kernel takes of an
// unsigned int (a descriptor, an ioctl request, a device number).
constexpr std::uint64_t LOW_HALF = 0xffffffffu;
// A device number as mknod() takes it, whose major lies in bits 8 to 19.
constexpr std::uint64_t DEVICE_MAJOR_BITS = 0xfff00;

// This machine's architecture, as the kernel names it in a notice.
std::uint32_t nativeArchitecture()
{
    return seccomp_arch_native();
}

long seccomp(unsigned operation, unsigned flags, void *arg)
{
    return syscall(SYS_seccomp, operation, flags, arg);
}

#ifndef SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV
#define SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV (1UL << 5)
#endif

// A libseccomp filter being built, released at the end.
struct FilterContext {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    ~FilterContext()
    {
        if (ctx)
            seccomp_release(ctx);
    }
};

// The rules of one system call of the table: false where libseccomp
// refuses one.
bool addRules(scmp_filter_ctx ctx, const i2cdev_call &call, int nr)
{
    const scmp_arg_cmp aboveStandardFiles = SCMP_A0_64(SCMP_CMP_GE, 3);
    switch (call.role) {
    case I2CDEV_CALL_OPEN:
        return seccomp_rule_add(ctx, SCMP_ACT_NOTIFY, nr, 0) == 0;
    case I2CDEV_CALL_TRANSFER:
        return seccomp_rule_add(ctx, SCMP_ACT_NOTIFY, nr, 1, aboveStandardFiles) == 0;
    case I2CDEV_CALL_REFUSED:
        return seccomp_rule_add(ctx, SCMP_ACT_ERRNO(call.error), nr, 0) == 0;
    case I2CDEV_CALL_MAKES_NODE:
        return seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), nr, 1,
                                SCMP_CMP64(call.device, SCMP_CMP_MASKED_EQ, DEVICE_MAJOR_BITS,
                                           std::uint64_t(I2CCALL_DEV_MAJOR) << 8))
               == 0;
    case I2CDEV_CALL_IOCTL:
        // i2c-dev's requests on any descriptor; those a socket answers
        // itself on descriptors above 2, where a file of the line may be.
        for (const i2cdev_request *r = i2cdev_requests; r->kind != I2CDEV_NOT_ITS; ++r) {
            const scmp_arg_cmp request = SCMP_A1_64(SCMP_CMP_MASKED_EQ, r->mask & LOW_HALF, r->request);
            int added = 0;
            if (i2cdev_is_i2cdev_request(r->kind))
                added = seccomp_rule_add(ctx, SCMP_ACT_NOTIFY, nr, 1, request);
            else if (r->kind == I2CDEV_SOCKETS_OWN)
                added = seccomp_rule_add(ctx, SCMP_ACT_NOTIFY, nr, 2, aboveStandardFiles, request);
            if (added != 0)
                return false;
        }
        return true;
    case I2CDEV_CALL_NONE:
        break;
    }
    return false;
}

// How long a worker that has made a call looks for the next one before it
// sleeps, in ns: a program's next call comes within tens of microseconds,
// sooner than a sleeping thread wakes.
constexpr std::int64_t WORKER_AWAKE = 50000;

// The channels of the calls that the workers make, kept per worker and
// file (by its connection's inode) for the file's next calls: a new
// channel costs a socket pair and a descriptor sent to the bus on top of
// the call. A kept channel that the bus has hung up (the file was closed
// by every process that held it) is made anew. Other threads (the opens'
// lookups) make one channel per call, as before.
constexpr std::size_t KEPT_PER_WORKER = 8;

struct KeptChannel {
    std::uint64_t connection;
    int fd;
};
thread_local std::vector<KeptChannel> *workerChannels = nullptr;

std::uint64_t socketInode(int fd)
{
    struct statx st;
    return syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &st) == 0 && S_ISSOCK(st.stx_mode)
               ? st.stx_ino
               : 0;
}

// Whether a kept channel is still the bus's, with nothing on it.
bool idle(int fd)
{
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) == 0;
}

int takeChannel(int conn)
{
    const std::uint64_t connection = workerChannels ? socketInode(conn) : 0;
    if (!connection)
        return i2ccall_new_channel(conn);
    std::vector<KeptChannel> &kept = *workerChannels;
    for (auto k = kept.begin(); k != kept.end(); ++k) {
        if (k->connection != connection)
            continue;
        if (idle(k->fd))
            return k->fd;
        close(k->fd);
        kept.erase(k);
        break;
    }
    const int fd = i2ccall_new_channel(conn);
    if (fd < 0)
        return fd;
    if (kept.size() >= KEPT_PER_WORKER) {
        close(kept.front().fd);
        kept.erase(kept.begin());
    }
    kept.push_back({connection, fd});
    return fd;
}

void giveBackChannel(int conn, int fd, int clean)
{
    (void)conn;
    if (workerChannels)
        for (auto k = workerChannels->begin(); k != workerChannels->end(); ++k)
            if (k->fd == fd) {
                if (!clean) {
                    close(fd);
                    workerChannels->erase(k);
                }
                return;
            }
    close(fd);
}

const i2ccall_channels keeper = {takeChannel, giveBackChannel};

// The system call of the table that `nr` is on this machine, or none.
const i2cdev_call *callOf(int nr)
{
    static const std::map<int, const i2cdev_call *> calls = [] {
        std::map<int, const i2cdev_call *> m;
        for (const i2cdev_call *c = i2cdev_calls; c->name; ++c) {
            const int n = seccomp_syscall_resolve_name(c->name);
            if (n >= 0)
                m[n] = c;
        }
        return m;
    }();
    const auto found = calls.find(nr);
    return found == calls.end() ? nullptr : found->second;
}

// Whether a call is one of those that a file of the line answers with
// a transfer: a read, a write or an ioctl.
bool isTransfer(int nr)
{
    const i2cdev_call *call = callOf(nr);
    return call && (call->role == I2CDEV_CALL_TRANSFER || call->role == I2CDEV_CALL_IOCTL);
}

}  // namespace

struct DirectCalls::Notice {
    std::uint64_t id;
    pid_t pid;
    std::uint32_t arch;
    int nr;
    std::uint64_t args[6];
    std::int64_t receivedAt;
    // The caller's account as it blocked in the call, where it is one of
    // the threads that call on files of the line and was looked at before
    // the notice was taken.
    ThreadClock::Account blocked;
    bool blockedSeen;
    // Whether the notice woke the thread that takes notices, and where.
    bool woke;
    int cpu;
};

// A call's place on the program tree's timeline. It was made when the
// scheduler stamped its thread as blocking in it, on the monotonic clock;
// it follows the call that last returned into the tree by the time from
// that return to this call. Where the account cannot be read, the call is
// judged as it arrived, which is late by at most the time since the last
// answer went.
struct DirectCalls::Stamp {
    ThreadClock::Account account;
    bool accounted = false;
    i2ccall_timeline t{0, 0, 0};
    std::int64_t late = 0;
    ThreadClock::Costs costs;
};


std::vector<sock_filter> DirectCalls::filter()
{
    // The filter is only built here, for the kernel to judge as it is
    // installed: libseccomp is not to refuse the notices for what it finds
    // of the kernel of this process (a user emulator's, say).
    if (seccomp_api_get() < 5)
        seccomp_api_set(5);
    FilterContext f;
    if (!f.ctx)
        return {};
    // Another architecture's system calls (a 32-bit program on a 64-bit
    // display, x32 on x86-64) come here whole: the display refuses that
    // program.
    if (seccomp_attr_set(f.ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_NOTIFY) != 0)
        return {};
    for (const i2cdev_call *call = i2cdev_calls; call->name; ++call) {
        const int nr = seccomp_syscall_resolve_name(call->name);
        if (nr == __NR_SCMP_ERROR || nr < 0)
            continue;   // none of that name on this architecture
        if (!addRules(f.ctx, *call, nr))
            return {};
    }
    // libseccomp writes the program to a descriptor.
    const int out = int(syscall(SYS_memfd_create, "lcd1602-virtual-filter", MFD_CLOEXEC));
    if (out < 0)
        return {};
    std::vector<sock_filter> program;
    if (seccomp_export_bpf(f.ctx, out) == 0) {
        const off_t size = lseek(out, 0, SEEK_CUR);
        program.resize(std::size_t(size > 0 ? size : 0) / sizeof(sock_filter));
        const std::size_t bytes = program.size() * sizeof(sock_filter);
        if (program.empty() || pread(out, program.data(), bytes, 0) != ssize_t(bytes))
            program.clear();
    }
    close(out);
    return program;
}

void DirectCalls::install(const std::vector<sock_filter> &filter, int channel)
{
    int listener = -1;
    if (!filter.empty() && prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) == 0) {
        sock_fprog program{static_cast<unsigned short>(filter.size()), const_cast<sock_filter *>(filter.data())};
        // Once a call is taken here, a signal does not cut it short: the
        // program would make it again after its handler (Go's runtime
        // signals its threads all the time), and a write would reach the
        // module twice. Kernels before 5.19 know no such flag.
        listener = int(seccomp(SECCOMP_SET_MODE_FILTER,
                               SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV, &program));
        if (listener < 0 && errno == EINVAL)
            listener = int(seccomp(SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    }
    const char result = listener >= 0 ? 1 : 0;
    i2ccall_send_descriptor(channel, &result, 1, listener);
    if (listener >= 0)
        close(listener);
    close(channel);
}

bool DirectCalls::available(std::string *why)
{
    std::uint32_t action = SECCOMP_RET_USER_NOTIF;
    if (!nativeArchitecture()) {
        *why = "libseccomp knows no filter for this machine's architecture";
        return false;
    }
    if (seccomp(SECCOMP_GET_ACTION_AVAIL, 0, &action) != 0) {
        *why = std::string("the kernel sends no system calls to a listener: ") + strerror(errno);
        return false;
    }
    return true;
}

DirectCalls::DirectCalls(const sim::Bus &bus, int line, std::string node, std::string socketPath, bool nodeAtName)
    : bus(bus), line(line), node(std::move(node)), socketPath(std::move(socketPath)), nodeAtName(nodeAtName)
{
    // No program waits for ever on a call the display makes for it.
    i2ccall_bound_answers(ANSWER_BOUND_MS);
    i2ccall_keep_channels(&keeper);
}

DirectCalls::~DirectCalls()
{
    if (thread.joinable()) {
        const char c = 0;
        ssize_t n = write(wake[1], &c, 1);
        (void)n;
        thread.join();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    ready.notify_all();
    for (std::thread &w : workers)
        w.join();
    opens.reset();
    for (int fd : {listener, wake[0], wake[1]})
        if (fd >= 0)
            close(fd);
    if (treeLag != &ownLag)
        munmap(treeLag, sizeof *treeLag);
}

bool DirectCalls::receive(int channel)
{
    char result = 0;
    int fds[I2CCALL_MAX_DESCRIPTORS];
    int count = 0;
    int truncated = 0;
    // The program's process sends it before it starts; it cannot take long.
    pollfd p{channel, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1 || i2ccall_receive_descriptors(channel, &result, 1, 0, fds, &count, &truncated) != 1)
        return false;
    for (int i = 1; i < count; ++i)
        close(fds[i]);
    if (result != 1 || count < 1)
        return false;
    listener = fds[0];
    // The program tree's timeline, shared with the processes that the
    // preload serves.
    const std::size_t testbed = socketPath.rfind(I2CCALL_SOCKET_DIR);
    if (testbed != std::string::npos)
        if (std::int64_t *shared = i2ccall_map_timeline(socketPath.substr(0, testbed).c_str()))
            treeLag = shared;
    opens = std::make_unique<OpenCalls>(listener, line, node, socketPath, nodeAtName, refusing);
    seccomp_notif_sizes sizes{};
    if (seccomp(SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0 || pipe2(wake, O_CLOEXEC) != 0)
        return false;
    noticeSize = std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif));
    // The scheduler's clock of the program's threads, with its own threads
    // started before the program's processes come and go.
    auto c = std::make_unique<ThreadClock>();
    if (c->available())
        clock = std::move(c);
    for (int i = 0; i < WORKERS; ++i)
        workers.emplace_back(&DirectCalls::work, this);
    thread = std::thread(&DirectCalls::run, this);
    return true;
}

void DirectCalls::run()
{
    std::vector<std::uint8_t> buffer(noticeSize);
    // Waited for through epoll: looked at again and again while awake, a
    // poll() of the listener would take the lock that a returning caller
    // needs on its way back into the program, and lengthen its return.
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = listener;
    if (ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, listener, &watch) != 0)
        return;
    watch.data.fd = wake[0];
    epoll_ctl(ep, EPOLL_CTL_ADD, wake[0], &watch);
    std::int64_t lastNotice = 0;
    for (;;) {
        // Awake for a while after a notice, as a driver's calls come close
        // together: the caller then wakes nobody on its way into the call,
        // which would cost it a varying part of its own time.
        epoll_event events[2];
        int ready = epoll_wait(ep, events, 2, 0);
        while (ready == 0 && lineCalls && i2ccall_now() - lastNotice < AWAKE_AFTER_NOTICE_NS)
            ready = epoll_wait(ep, events, 2, 0);
        const bool woke = ready == 0;
        if (woke)
            ready = epoll_wait(ep, events, 2, opens->expire());
        if (ready < 0 && errno != EINTR)
            break;
        lastNotice = i2ccall_now();
        std::uint32_t listened = 0;
        bool woken = false;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.fd == wake[0])
                woken = true;
            else
                listened = events[i].events;
        }
        if (woken)
            break;
        if (listened & (EPOLLHUP | EPOLLERR))
            break;      // nothing in the tree is left to ask
        if (!(listened & EPOLLIN)) {
            opens->expire();
            continue;
        }
        const std::vector<std::pair<pid_t, ThreadClock::Account>> blocked = blockedCallers();
        std::fill(buffer.begin(), buffer.end(), 0);
        auto *request = reinterpret_cast<seccomp_notif *>(buffer.data());
        const std::int64_t taking = i2ccall_now();
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0)
            continue;   // the process asking has gone meanwhile
        Notice n{request->id, pid_t(request->pid), request->data.arch, request->data.nr, {}, i2ccall_now(), {}, false, woke, sched_getcpu()};
        memcpy(n.args, request->data.args, sizeof n.args);
        for (const auto &b : blocked)
            if (b.first == n.pid) {
                n.blocked = b.second;
                n.blockedSeen = true;
            }
        if (!n.blockedSeen && lineCalls && isTransfer(n.nr))
            n.blockedSeen = firstBlock(n.pid, taking, &n.blocked);
        handle(n);
    }
    close(ep);
}

// The accounts of the threads that call on files of the line and are
// blocked, one of them maybe in the call whose notice is there. Looked at
// before the notice is taken: taking it wakes the caller for a moment
// (so that only a signal that kills cuts the call short from then on),
// and the scheduler's stamp of its first block, the moment of the call, is
// gone after that. A caller still on its way into the call is waited for.
std::vector<std::pair<pid_t, ThreadClock::Account>> DirectCalls::blockedCallers()
{
    std::vector<pid_t> threads;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!clock)
            return {};
        threads = callers;
    }
    std::vector<std::pair<pid_t, ThreadClock::Account>> blocked;
    for (pid_t tid : threads) {
        // Its account is read once it has blocked: reading it holds its
        // run queue, which would keep it from blocking meanwhile.
        int cpu = -1;
        char state = ThreadClock::state(tid, &cpu);
        for (int look = 0; look < ENTERING_LOOKS && state == 'R'; ++look)
            state = ThreadClock::state(tid, &cpu);
        ThreadClock::Account a;
        if ((state == 'S' || state == 'D') && ThreadClock::readOn(tid, cpu, state, &a))
            blocked.push_back({tid, a});
    }
    return blocked;
}

// A caller not looked at before its notice was taken (its first call on
// a file of the line) is looked at at once after: its stamp is still that
// of the call where it shows a block before the notice was taken, and not
// of the block it went back into after waking for the taking.
bool DirectCalls::firstBlock(pid_t tid, std::int64_t taking, ThreadClock::Account *account) const
{
    if (!clock || !ThreadClock::read(tid, account))
        return false;
    const std::int64_t at = clock->monotonic(account->stamp, account->cpu);
    return at && at < taking;
}

void DirectCalls::respond(std::uint64_t id, long result)
{
    seccomp_notif_resp r{};
    r.id = id;
    r.val = result < 0 ? -1 : result;
    r.error = result < 0 ? int(result) : 0;
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &r);
}

void DirectCalls::proceed(std::uint64_t id)
{
    seccomp_notif_resp r{};
    r.id = id;
    r.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &r);
}

namespace {

// What a descriptor of a process is, as far as the display cares: a
// socket (its inode), a real i2c-dev node, or anything else. Looked at
// through /proc without asking the file's own file system, which may not
// answer.
struct DescriptorKind {
    std::uint64_t socketInode = 0;
    bool realNode = false;
};

DescriptorKind kindOf(pid_t pid, int fd)
{
    DescriptorKind kind;
    struct statx st;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    if (fd < 0 || syscall(SYS_statx, AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &st) != 0)
        return kind;
    if (S_ISSOCK(st.stx_mode))
        kind.socketInode = st.stx_ino;
    kind.realNode = i2cdev_is_bus(st.stx_mode, st.stx_rdev_major, st.stx_dev_major, st.stx_dev_minor, st.stx_ino);
    return kind;
}

bool isRealNode(int fd)
{
    struct statx st;
    return syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &st) == 0
           && i2cdev_is_bus(st.stx_mode, st.stx_rdev_major, st.stx_dev_major, st.stx_dev_minor, st.stx_ino);
}

// The words for an architecture's system calls.
std::string architectureName(std::uint32_t arch, int nr)
{
    switch (arch) {
    case AUDIT_ARCH_I386:
        return "32-bit x86";
    case AUDIT_ARCH_X86_64:
        return (std::uint32_t(nr) & X32_SYSCALL_BIT) ? "x32" : "64-bit x86";
    case AUDIT_ARCH_ARM:
        return "32-bit ARM";
    case AUDIT_ARCH_AARCH64:
        return "64-bit ARM";
    default:
        return "another architecture's";
    }
}

// The command name of a process.
std::string commandOf(pid_t pid)
{
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re");
    char name[64] = "";
    if (f) {
        if (!fgets(name, sizeof name, f))
            name[0] = '\0';
        fclose(f);
    }
    name[strcspn(name, "\n")] = '\0';
    return name;
}

}  // namespace

void DirectCalls::handle(Notice &n)
{
    const std::uint32_t native = nativeArchitecture();
    if (n.arch != native || (native == AUDIT_ARCH_X86_64 && (std::uint32_t(n.nr) & X32_SYSCALL_BIT))) {
        refuseArchitecture(n);
        return;
    }
    const i2cdev_call *what = callOf(n.nr);
    if (what && what->role == I2CDEV_CALL_OPEN) {
        OpenCalls::Open open{n.id, n.pid, n.nr, {}};
        memcpy(open.args, n.args, sizeof open.args);
        opens->take(open);
        return;
    }
    const DescriptorKind kind = kindOf(n.pid, int(n.args[0]));
    if (kind.realNode) {
        // A real bus's file that came from outside (over a socket): no
        // call reaches it.
        respond(n.id, -EBADF);
        return;
    }
    if (!kind.socketInode || !bus.isOpenFile(kind.socketInode)) {
        proceed(n.id);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back([this, n] { call(n); });
        ++queued;
    }
    // A worker awake takes it sooner than a sleeping one wakes.
    if (!looking.load())
        ready.notify_one();
}

// A process whose system calls are another architecture's: the filter
// knows no table for them, so it is ended, with one line saying why.
void DirectCalls::refuseArchitecture(const Notice &n)
{
    const pid_t process = processOf(n.pid);
    if (process && refused.insert(process).second) {
        fprintf(stderr,
                "lcd1602-virtual: %s (process %d) makes %s system calls, which the display cannot follow: "
                "it is ended\n",
                commandOf(process).c_str(), int(process), architectureName(n.arch, n.nr).c_str());
        kill(process, SIGKILL);
    }
    respond(n.id, -ENOSYS);
}
void DirectCalls::work()
{
    // A worker looks at a returning thread often: its sleeps as short as asked.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<KeptChannel> kept;
    workerChannels = &kept;
    for (;;) {
        // Awake for a while after a call, for the program's next one.
        ++looking;
        for (const std::int64_t until = i2ccall_now() + WORKER_AWAKE; !queued.load() && i2ccall_now() < until;) {
        }
        --looking;
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping)
                break;
            task = std::move(queue.front());
            queue.pop_front();
            --queued;
        }
        task();
    }
    for (const KeptChannel &k : kept)
        close(k.fd);
    workerChannels = nullptr;
}

// A call on a file of the line, made on the program's behalf on the file
// itself (the process's descriptor, taken over), from and into its memory.
void DirectCalls::call(Notice n)
{
    const int pidfd = threadPidfd(n.pid);
    const int file = pidfd >= 0 ? int(syscall(SYS_pidfd_getfd, pidfd, int(n.args[0]), 0)) : -1;
    const int error = errno;
    if (pidfd >= 0)
        close(pidfd);
    if (file < 0) {
        // A file of the line, and no descriptor here to make its call with:
        // refused as a call the display cannot take, never left to the
        // socket, which would take the bytes unanswered.
        respond(n.id, error == EBADF ? -EBADF : -EAGAIN);
        return;
    }
    if (!i2ccall_is_connection(file)) {
        // The descriptor became another file meanwhile.
        const bool real = isRealNode(file);
        close(file);
        if (real)
            respond(n.id, -EBADF);
        else
            proceed(n.id);
        return;
    }
    Stamp s = stamp(n);
    i2ccall_timeline &t = s.t;
    const uintptr_t buffer = uintptr_t(n.args[1]);
    const i2cdev_call *what = callOf(n.nr);
    long r = -ENOSYS;
    if (what && what->role == I2CDEV_CALL_IOCTL)
        r = i2ccall_ioctl(file, n.pid, unsigned(n.args[1]), uintptr_t(n.args[2]), &t);
    else if (what && what->role == I2CDEV_CALL_TRANSFER) {
        // i2c-dev has no position; the kernel checks the offset first.
        r = what->positioned
                ? i2cdev_position_check(what->flagged, i2cdev_call_offset(what, n.args), what->flagged ? n.args[5] : 0)
                : 0;
        if (r == 0 && what->vector)
            r = i2ccall_vector(file, n.pid, what->writing, buffer, int(n.args[2]), &t);
        else if (r == 0)
            r = what->writing ? i2ccall_write(file, n.pid, buffer, std::size_t(n.args[2]), &t)
                              : i2ccall_read(file, n.pid, buffer, std::size_t(n.args[2]), &t);
    }
    close(file);
    // The display's own want of descriptors for the call's channel: a call
    // it cannot take now.
    if (r == -EMFILE || r == -ENFILE)
        r = -EAGAIN;
    {
        std::lock_guard<std::mutex> guard(lock);
        lastAnswer = i2ccall_now();
        if (t.end) {
            ++returnsPending;
            if (s.late > 0) {
                ++uncertain.calls;
                uncertain.lateNs = std::max(uncertain.lateNs, s.late);
            }
        }
    }
    // The caller blocked once more after the notice was taken: its return
    // is looked for from that block on.
    ThreadClock::Account again;
    std::uint64_t runs = 0;
    if (s.accounted && ThreadClock::runs(n.pid, &runs) && runs > s.account.runs && ThreadClock::read(n.pid, &again)
        && again.voluntary > s.account.voluntary)
        s.account = again;
    const std::int64_t answeredAt = i2ccall_now();
    std::atomic<bool> settled{false};
    std::uint64_t generation = 0;
    if (t.end) {
        std::lock_guard<std::mutex> guard(lock);
        const auto earlier = pending.find(n.pid);
        if (earlier != pending.end())
            settle(earlier, ThreadClock::Return{false, 0, earlier->second.answeredAt, answeredAt});
        generation = ++generations;
        pending[n.pid] = Pending{s.account, s.accounted, t.end, answeredAt, s.costs, &settled, generation};
    }
    respond(n.id, r);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (clock) {
            // The latest callers first, a few of them: each is looked at
            // before every notice.
            callers.erase(std::remove(callers.begin(), callers.end(), n.pid), callers.end());
            callers.insert(callers.begin(), n.pid);
            if (callers.size() > LOOKED_AT_CALLERS)
                callers.pop_back();
        }
        lineCalls = true;
    }
    if (t.end)
        returned(n, s, generation, settled);
}

DirectCalls::Stamp DirectCalls::stamp(const Notice &n)
{
    Stamp s;
    s.accounted = n.blockedSeen || (clock && ThreadClock::read(n.pid, &s.account));
    if (n.blockedSeen)
        s.account = n.blocked;
    const std::int64_t blocked = s.accounted ? clock->monotonic(s.account.stamp, s.account.cpu) : 0;
    s.costs = clock ? clock->costs(n.woke, s.account.cpu, n.cpu) : ThreadClock::Costs{};
    const std::int64_t made = blocked ? std::min(blocked - s.costs.entry, n.receivedAt) : 0;
    std::unique_lock<std::mutex> guard(lock);
    // The thread's own last return, from this block where it ran straight
    // here; the others' looked for a while.
    const auto own = pending.find(n.pid);
    if (own != pending.end() && s.accounted && own->second.accounted) {
        const ThreadClock::Return back =
            clock->returnFrom(own->second.blocked, s.account, own->second.answeredAt, n.receivedAt);
        if (back.known)
            settle(own, back);
    }
    returnsKnown.wait_for(guard, RETURN_WAIT, [this] { return returnsPending == 0; });
    s.t.calledAt = made ? made : n.receivedAt;
    // The time the machine kept the caller from running since its last call
    // returned is no part of the program's own: the call is laid that much
    // sooner after the return it follows, where that return was its own
    // (another thread's, and its waits may come from before it).
    const auto before = waited.find(n.pid);
    if (made && resumedThread == n.pid && before != waited.end() && lastReturn)
        s.t.calledAt -= std::clamp<std::int64_t>(s.account.waited - before->second, 0,
                                                 std::max<std::int64_t>(s.t.calledAt - lastReturn, 0));
    s.t.lag = __atomic_load_n(treeLag, __ATOMIC_RELAXED);
    // Seen only after the notice was taken, the stamp may be of the
    // caller's second block, after the notice came.
    const std::int64_t since = lastAnswer ? s.t.calledAt - lastAnswer : 0;
    s.late = std::max(n.blockedSeen ? 0 : std::max<std::int64_t>(since, 0), lagLate);
    return s;
}

// The call's answer went at `answeredAt`: the tree's lag from then on is
// where the call ended on the wire less when its thread ran again, which
// the scheduler's account gives; where it does not, as if at once, and
// late by as much as the account leaves open.
void DirectCalls::returned(const Notice &n, const Stamp &s, std::uint64_t generation, std::atomic<bool> &settled)
{
    ThreadClock::Return back;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = pending.find(n.pid);
        if (found == pending.end() || found->second.generation != generation)
            return;
        back.earliest = back.latest = found->second.answeredAt;
    }
    if (s.accounted)
        back = clock->returnOf(n.pid, s.account, back.earliest, RETURN_BOUND_NS, settled);
    std::lock_guard<std::mutex> guard(lock);
    const auto found = pending.find(n.pid);
    if (found != pending.end() && found->second.generation == generation)
        settle(found, back);
}

// The tree's lag from the thread's return on, and the call's entry gone;
// called under the lock.
void DirectCalls::settle(std::map<pid_t, Pending>::iterator p, const ThreadClock::Return &back)
{
    const pid_t tid = p->first;
    const Pending &call = p->second;
    lastReturn = back.known ? back.at + call.costs.exit : back.earliest;
    resumed = back;
    resumedThread = tid;
    __atomic_store_n(treeLag, call.end - lastReturn, __ATOMIC_RELAXED);
    waited[tid] = back.known ? back.waited : call.blocked.waited;
    lagLate = back.known || !call.accounted ? 0 : back.latest - back.earliest;
    *call.settled = true;
    pending.erase(p);
    --returnsPending;
    returnsKnown.notify_all();
}

DirectCalls::Uncertainty DirectCalls::uncertainty() const
{
    std::lock_guard<std::mutex> guard(lock);
    return uncertain;
}
