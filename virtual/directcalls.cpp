// SPDX-License-Identifier: MIT
// The seccomp filter of the program's tree and the answers to what it sends.
#include "directcalls.h"

#include "i2ccall.h"

#include "sim/bus.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/i2c-dev.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <string>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t ARCH = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr std::uint32_t ARCH = AUDIT_ARCH_ARM;
#elif defined(__i386__)
constexpr std::uint32_t ARCH = AUDIT_ARCH_I386;
#else
constexpr std::uint32_t ARCH = 0;
#endif

// The calls that read or write a descriptor, as i2c-dev answers them.
const long TRANSFERS[] = {SYS_read, SYS_write, SYS_pread64, SYS_pwrite64, SYS_readv,
                          SYS_writev, SYS_preadv, SYS_pwritev, SYS_preadv2, SYS_pwritev2};
const long OPENS[] = {
#ifdef SYS_open
    SYS_open,
#endif
#ifdef SYS_creat
    SYS_creat,
#endif
    SYS_openat, SYS_openat2};
constexpr int WORKERS = 4;

// The low 32 bits of argument `i`, where the filter loads them.
constexpr std::uint32_t argumentLow(int i)
{
    return std::uint32_t(offsetof(seccomp_data, args) + 8 * i
                         + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
}

long seccomp(unsigned operation, unsigned flags, void *arg)
{
    return syscall(SYS_seccomp, operation, flags, arg);
}

#ifndef SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV
#define SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV (1UL << 5)
#endif

}  // namespace

struct DirectCalls::Notice {
    std::uint64_t id;
    pid_t pid;
    int nr;
    std::uint64_t args[6];
    std::int64_t receivedAt;
};

std::vector<sock_filter> DirectCalls::filter()
{
    if (!ARCH)
        return {};
    // Jumps are counted forward from the next instruction; the two ends
    // are the last two instructions, so each jump is counted from here.
    std::vector<sock_filter> f;
    auto jumpTo = [&](std::vector<sock_filter> &p, std::size_t at, std::size_t target, bool onTrue) {
        const auto distance = std::uint8_t(target - at - 1);
        (onTrue ? p[at].jt : p[at].jf) = distance;
    };
    struct Jump {
        std::size_t at;
        bool onTrue;
        int target;     // 0 allow, 1 notify, 2 the ioctl check, 3 the descriptor check
    };
    std::vector<Jump> jumps;
    auto load = [&](std::uint32_t offset) { f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); };
    auto jumpIf = [&](std::uint16_t op, std::uint32_t k, int onTrue, int onFalse) {
        f.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, k, 0, 0));
        if (onTrue >= 0)
            jumps.push_back({f.size() - 1, true, onTrue});
        if (onFalse >= 0)
            jumps.push_back({f.size() - 1, false, onFalse});
    };
    load(offsetof(seccomp_data, arch));
    jumpIf(BPF_JEQ, ARCH, -1, 0);
    load(offsetof(seccomp_data, nr));
    for (long nr : OPENS)
        jumpIf(BPF_JEQ, std::uint32_t(nr), 1, -1);
    jumpIf(BPF_JEQ, SYS_ioctl, 2, -1);
    for (long nr : TRANSFERS)
        jumpIf(BPF_JEQ, std::uint32_t(nr), 3, -1);
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const std::size_t ioctlCheck = f.size();
    load(argumentLow(1));
    jumpIf(BPF_JEQ, I2C_SMBUS, 1, -1);
    jumpIf(BPF_JGT, I2C_PEC, 0, -1);
    jumpIf(BPF_JGE, I2C_RETRIES, 1, 0);
    const std::size_t descriptorCheck = f.size();
    load(argumentLow(0));
    jumpIf(BPF_JGE, 3, 1, 0);
    const std::size_t allow = f.size();
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const std::size_t notify = f.size();
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    const std::size_t targets[] = {allow, notify, ioctlCheck, descriptorCheck};
    for (const Jump &j : jumps)
        jumpTo(f, j.at, targets[j.target], j.onTrue);
    return f;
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
    if (!ARCH) {
        *why = "no filter is written for this machine's architecture";
        return false;
    }
    if (seccomp(SECCOMP_GET_ACTION_AVAIL, 0, &action) != 0) {
        *why = std::string("the kernel sends no system calls to a listener: ") + strerror(errno);
        return false;
    }
    return true;
}

DirectCalls::DirectCalls(const sim::Bus &bus, int line, std::string node, std::string socketPath)
    : bus(bus), line(line), node(std::move(node)), socketPath(std::move(socketPath))
{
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
    for (int fd : {listener, wake[0], wake[1]})
        if (fd >= 0)
            close(fd);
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
    seccomp_notif_sizes sizes{};
    if (seccomp(SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0 || pipe2(wake, O_CLOEXEC) != 0)
        return false;
    noticeSize = std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif));
    for (int i = 0; i < WORKERS; ++i)
        workers.emplace_back(&DirectCalls::work, this);
    thread = std::thread(&DirectCalls::run, this);
    return true;
}

void DirectCalls::run()
{
    std::vector<std::uint8_t> buffer(noticeSize);
    for (;;) {
        pollfd p[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (p[0].revents & (POLLHUP | POLLERR))
            return;     // nothing in the tree is left to ask
        if (!(p[0].revents & POLLIN))
            continue;
        std::fill(buffer.begin(), buffer.end(), 0);
        auto *request = reinterpret_cast<seccomp_notif *>(buffer.data());
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0)
            continue;   // the process asking has gone meanwhile
        Notice n{request->id, pid_t(request->pid), request->data.nr, {}, i2ccall_now()};
        memcpy(n.args, request->data.args, sizeof n.args);
        handle(n);
    }
}

bool DirectCalls::stillWaiting(std::uint64_t id) const
{
    return ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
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

// Whether process `pid` may override file modes: CAP_DAC_OVERRIDE in its
// effective set, as /proc/PID/status shows it.
bool overridesFileModes(pid_t pid)
{
    FILE *status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!status)
        return false;
    char text[256];
    unsigned long long effective = 0;
    while (fgets(text, sizeof text, status))
        if (sscanf(text, "CapEff: %llx", &effective) == 1)
            break;
    fclose(status);
    return (effective >> CAP_DAC_OVERRIDE) & 1;
}

// The string at `at` in the process's memory, up to PATH_MAX; false where
// it cannot be read (the kernel then answers as it would).
bool readString(pid_t pid, std::uint64_t at, std::string *s)
{
    char chunk[256];
    s->clear();
    while (s->size() < PATH_MAX) {
        // Up to the end of the page, which may be the end of what is mapped.
        const std::size_t n = std::min<std::size_t>(sizeof chunk, 4096 - (at % 4096));
        if (i2ccall_peek(pid, chunk, uintptr_t(at), n) != 0)
            return false;
        const void *end = memchr(chunk, '\0', n);
        if (end) {
            s->append(chunk, static_cast<const char *>(end) - chunk);
            return true;
        }
        s->append(chunk, n);
        at += n;
    }
    return false;
}

// `path` with its "." and ".." and repeated slashes taken out, as a name.
std::string normalised(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t next = path.find('/', i);
        const std::string part = path.substr(i, next == std::string::npos ? std::string::npos : next - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (next == std::string::npos)
            break;
        i = next + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// The process whose thread `tid` is.
pid_t processOf(pid_t tid)
{
    FILE *f = fopen(("/proc/" + std::to_string(tid) + "/status").c_str(), "re");
    if (!f)
        return 0;
    char line[256];
    int tgid = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "Tgid: %d", &tgid) == 1)
            break;
    fclose(f);
    return pid_t(tgid);
}

// The inode of the socket that the process's descriptor is, or 0.
std::uint64_t socketInode(pid_t pid, int fd)
{
    char link[64];
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    unsigned long long inode = 0;
    if (n <= 0)
        return 0;
    link[n] = '\0';
    return sscanf(link, "socket:[%llu]", &inode) == 1 ? inode : 0;
}

// Whether a call's offset is below `lowest`. Where a long holds it whole;
// 32-bit systems split it over two arguments, and it is not looked at.
bool negativeOffset(std::uint64_t argument, std::int64_t lowest)
{
    return sizeof(long) == 8 && std::int64_t(argument) < lowest;
}

}  // namespace

void DirectCalls::handle(Notice &n)
{
    for (long nr : OPENS)
        if (n.nr == nr) {
            open(n);
            return;
        }
    const int fd = int(n.args[0]);
    const std::uint64_t inode = fd >= 0 ? socketInode(n.pid, fd) : 0;
    if (!inode || !bus.isOpenFile(inode)) {
        proceed(n.id);
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    queue.push_back([this, n] { call(n); });
    ready.notify_one();
}

// An open: of the line's node, a file of the line; of a real i2c-dev node,
// none; of anything else, what the kernel gives.
void DirectCalls::open(Notice &n)
{
    int dir = AT_FDCWD, flags = 0;
    std::uint64_t pathAt = n.args[0];
#ifdef SYS_creat
    if (n.nr == SYS_creat)
        flags = O_CREAT | O_WRONLY | O_TRUNC;
#endif
#ifdef SYS_open
    if (n.nr == SYS_open)
        flags = int(n.args[1]);
#endif
    if (n.nr == SYS_openat || n.nr == SYS_openat2) {
        dir = int(n.args[0]);
        pathAt = n.args[1];
        flags = int(n.args[2]);
    }
    if (n.nr == SYS_openat2) {
        open_how how{};
        if (n.args[3] < sizeof how.flags || i2ccall_peek(n.pid, &how.flags, uintptr_t(n.args[2]), sizeof how.flags) != 0) {
            proceed(n.id);
            return;
        }
        flags = int(how.flags);
    }
    std::string path;
    if (!readString(n.pid, pathAt, &path) || path.empty() || !stillWaiting(n.id)) {
        proceed(n.id);
        return;
    }
    // The name as the process sees it, through its own root, directory or
    // descriptor.
    const std::string proc = "/proc/" + std::to_string(n.pid);
    const std::string seen = path[0] == '/'         ? proc + "/root" + path
                             : dir == AT_FDCWD ? proc + "/cwd/" + path
                                               : proc + "/fd/" + std::to_string(dir) + "/" + path;
    struct stat st, nodeSt;
    const bool exists = stat(seen.c_str(), &st) == 0;
    if (exists && S_ISCHR(st.st_mode) && major(st.st_rdev) == I2CCALL_DEV_MAJOR) {
        respond(n.id, -ENOENT);
        return;
    }
    const bool isNode = (exists && stat(node.c_str(), &nodeSt) == 0 && st.st_dev == nodeSt.st_dev
                         && st.st_ino == nodeSt.st_ino)
                        || (path[0] == '/' && normalised(path) == "/dev/i2c-" + std::to_string(line));
    if (!isNode || (flags & O_PATH)) {
        proceed(n.id);
        return;
    }
    const int mode = (flags & O_ACCMODE) == O_RDONLY ? R_OK : (flags & O_ACCMODE) == O_WRONLY ? W_OK : R_OK | W_OK;
    if (faccessat(AT_FDCWD, node.c_str(), mode, AT_EACCESS) != 0) {
        respond(n.id, -errno);
        return;
    }
    if (refusing && !overridesFileModes(n.pid)) {
        respond(n.id, -EACCES);
        return;
    }
    const long r = i2ccall_new_file(socketPath.c_str(), flags);
    if (r < 0) {
        respond(n.id, r);
        return;
    }
    const int conn = int(r);
    seccomp_notif_addfd add{};
    add.id = n.id;
    add.flags = SECCOMP_ADDFD_FLAG_SEND;
    add.srcfd = std::uint32_t(conn);
    add.newfd_flags = std::uint32_t(flags & O_CLOEXEC);
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add) < 0 && errno == EINVAL) {
        // A kernel that cannot answer with the descriptor in one go.
        add.flags = 0;
        const int fd = ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
        respond(n.id, fd < 0 ? -errno : fd);
    }
    close(conn);
}

void DirectCalls::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
    }
}

// A call on a file of the line, made on the program's behalf on the file
// itself (the process's descriptor, taken over), from and into its memory.
void DirectCalls::call(Notice n)
{
    const pid_t process = processOf(n.pid);
    const int pidfd = process ? int(syscall(SYS_pidfd_open, process, 0)) : -1;
    const int file = pidfd >= 0 ? int(syscall(SYS_pidfd_getfd, pidfd, int(n.args[0]), 0)) : -1;
    if (pidfd >= 0)
        close(pidfd);
    if (file < 0 || !i2ccall_is_connection(file)) {
        if (file >= 0)
            close(file);
        proceed(n.id);
        return;
    }
    i2ccall_timeline t{n.receivedAt, 0, 0};
    {
        std::lock_guard<std::mutex> guard(lock);
        t.lag = lags[process];
    }
    const uintptr_t buffer = uintptr_t(n.args[1]);
    const std::size_t count = std::size_t(n.args[2]);
    long r;
    switch (n.nr) {
    case SYS_read:
    case SYS_write:
        r = n.nr == SYS_write ? i2ccall_write(file, n.pid, buffer, count, &t)
                              : i2ccall_read(file, n.pid, buffer, count, &t);
        break;
    case SYS_pread64:
    case SYS_pwrite64:
        // i2c-dev has no position; the kernel refuses a negative one first.
        r = negativeOffset(n.args[3], 0) ? -EINVAL
            : n.nr == SYS_pwrite64      ? i2ccall_write(file, n.pid, buffer, count, &t)
                                        : i2ccall_read(file, n.pid, buffer, count, &t);
        break;
    case SYS_ioctl:
        r = i2ccall_ioctl(file, n.pid, unsigned(n.args[1]), uintptr_t(n.args[2]), &t);
        break;
    default: {
        const bool writing = n.nr == SYS_writev || n.nr == SYS_pwritev || n.nr == SYS_pwritev2;
        const bool flagged = n.nr == SYS_preadv2 || n.nr == SYS_pwritev2;
        const bool positioned = flagged || n.nr == SYS_preadv || n.nr == SYS_pwritev;
        if (positioned && negativeOffset(n.args[3], flagged ? -1 : 0))
            r = -EINVAL;
        else if (flagged && (n.args[5] & ~std::uint64_t(RWF_HIPRI)))
            r = -EOPNOTSUPP;
        else
            r = i2ccall_vector(file, n.pid, writing, buffer, int(n.args[2]), &t);
    }
    }
    close(file);
    if (t.end) {
        std::lock_guard<std::mutex> guard(lock);
        lags[process] = t.end - i2ccall_now();
    }
    respond(n.id, r);
}
