// SPDX-License-Identifier: MIT
// The opens of programs past the preload, looked up for them on threads
// of their own.
#include "opencalls.h"

#include "i2ccall.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <stdexcept>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unistd.h>

#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL
#endif

namespace {

// Threads that look paths up at most; past that, a lookup waits for one
// of them, within its bound all the same.
constexpr int LOOKUP_THREADS = 32;
// The most bytes of a struct open_how that the kernel takes (a page).
constexpr std::uint64_t OPEN_HOW_MOST = 4096;

std::int64_t nowMs()
{
    return i2ccall_now() / 1000000;
}

// A descriptor that closes itself.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

// The string at `at` in the process's memory: 0, -EFAULT where it cannot
// be read, -ENAMETOOLONG where it holds no end within PATH_MAX, as the
// kernel reads a path.
int readPath(pid_t pid, std::uint64_t at, std::string *s)
{
    char chunk[256];
    s->clear();
    while (s->size() < PATH_MAX) {
        // Up to the end of the page, which may be the end of what is mapped.
        const std::size_t n = std::min<std::size_t>(sizeof chunk, 4096 - (at % 4096));
        if (i2ccall_peek(pid, chunk, uintptr_t(at), n) != 0)
            return -EFAULT;
        const void *end = memchr(chunk, '\0', n);
        if (end) {
            s->append(chunk, static_cast<const char *>(end) - chunk);
            return s->size() < PATH_MAX ? 0 : -ENAMETOOLONG;
        }
        s->append(chunk, n);
        at += n;
    }
    return -ENAMETOOLONG;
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

// The names by which a process means itself (/proc/self, /dev/fd and the
// like) as names of that process, since the lookup runs in this one.
std::string asProgramsName(const std::string &path, pid_t process, pid_t thread)
{
    const std::string proc = "/proc/" + std::to_string(process);
    const std::pair<const char *, std::string> selves[] = {
        {"/proc/self", proc},
        {"/proc/thread-self", proc + "/task/" + std::to_string(thread)},
        {"/dev/fd", proc + "/fd"},
        {"/dev/stdin", proc + "/fd/0"},
        {"/dev/stdout", proc + "/fd/1"},
        {"/dev/stderr", proc + "/fd/2"},
    };
    for (const auto &self : selves) {
        const std::size_t n = strlen(self.first);
        if (path.compare(0, n, self.first) == 0 && (path.size() == n || path[n] == '/'))
            return self.second + path.substr(n);
    }
    return path;
}

// Whether the display's own call just failed for want of descriptors: the
// program's open then fails as one would for want of its own.
bool outOfDescriptors()
{
    return errno == EMFILE || errno == ENFILE;
}

bool sameFile(const struct statx &a, const struct statx &b)
{
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor
           && (!(a.stx_mask & b.stx_mask & STATX_MNT_ID) || a.stx_mnt_id == b.stx_mnt_id);
}

bool identify(int fd, struct statx *st)
{
    return syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, st) == 0;
}

}  // namespace

namespace {

// The value of `key` ("Tgid", "CapEff") in /proc/TID/status, or empty
// when the thread has gone.
std::string statusValue(pid_t tid, const char *key)
{
    FILE *f = fopen(("/proc/" + std::to_string(tid) + "/status").c_str(), "re");
    if (!f)
        return std::string();
    char line[256];
    std::string value;
    const std::size_t length = strlen(key);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, key, length) == 0 && line[length] == ':') {
            value = line + length + 1;
            break;
        }
    }
    fclose(f);
    return value;
}

// Whether thread `tid` may override file modes: CAP_DAC_OVERRIDE in its
// effective set.
bool overridesFileModes(pid_t tid)
{
    return (strtoull(statusValue(tid, "CapEff").c_str(), nullptr, 16) >> CAP_DAC_OVERRIDE) & 1;
}

}  // namespace

// A pidfd through which the descriptors that thread `tid` sees are taken:
// the thread's own (a thread may have a descriptor table of its own), or,
// on kernels before 6.9, which open no thread's pidfd, its process's.
int threadPidfd(pid_t tid)
{
    const int fd = int(syscall(SYS_pidfd_open, tid, PIDFD_THREAD));
    if (fd >= 0 || errno != EINVAL)
        return fd;
    const pid_t process = processOf(tid);
    return process ? int(syscall(SYS_pidfd_open, process, 0)) : -1;
}

// A thread's process does not change while the thread lives: each
// thread's is read once, and a number seen again is checked to be a
// thread of that process still (its /proc/PID/task/TID), a far shorter
// look than its status.
pid_t processOf(pid_t tid)
{
    // Threads remembered at most; past that, the memory starts again.
    constexpr std::size_t REMEMBERED = 4096;
    static std::mutex lock;
    static std::unordered_map<pid_t, pid_t> known;
    pid_t process = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = known.find(tid);
        if (found != known.end())
            process = found->second;
    }
    struct statx st;
    const std::string task = "/proc/" + std::to_string(process) + "/task/" + std::to_string(tid);
    if (process && syscall(SYS_statx, AT_FDCWD, task.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0)
        return process;
    process = pid_t(strtol(statusValue(tid, "Tgid").c_str(), nullptr, 10));
    std::lock_guard<std::mutex> guard(lock);
    if (known.size() >= REMEMBERED)
        known.clear();
    if (process)
        known[tid] = process;
    else
        known.erase(tid);
    return process;
}

// What is decided for one open.
struct Verdict {
    enum Kind { Answer, GoOn, Serve } kind;
    long result;            // Answer: the negative errno
    int flags;              // Serve: the open's flags
};

struct OpenCalls::Shared {
    int listener = -1;
    int line = 0;
    std::string node;
    std::string socketPath;
    bool nodeAtName = false;
    bool refusing = false;  // the node refuses a thread without CAP_DAC_OVERRIDE
    int proc = -1;          // this process's /proc
    int ownRoot = -1;       // this process's root, which a lookup thread returns to

    struct Pending {
        Open open;
        std::int64_t deadline;
        std::atomic<bool> answered{false};
        // The one that answers: the lookup, or the bound.
        bool claim() { return !answered.exchange(true); }
    };

    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::shared_ptr<Pending>> queue;
    std::vector<std::shared_ptr<Pending>> waiting;   // not yet answered, by deadline
    int threads = 0;
    int idle = 0;
    bool stopping = false;

    ~Shared()
    {
        for (int fd : {listener, proc, ownRoot})
            if (fd >= 0)
                close(fd);
    }

    void respond(std::uint64_t id, long result) const
    {
        seccomp_notif_resp r{};
        r.id = id;
        r.val = result < 0 ? -1 : result;
        r.error = result < 0 ? int(result) : 0;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &r);
    }

    void proceed(std::uint64_t id) const
    {
        seccomp_notif_resp r{};
        r.id = id;
        r.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &r);
    }

    bool isNodeName(const std::string &path) const
    {
        return path[0] == '/' && normalised(path) == "/dev/i2c-" + std::to_string(line);
    }

    Verdict decide(const Open &o, bool ownFileSystem);
    Verdict resolved(const Open &o, int flags, const std::string &path, int fd, int error) const;
    void serve(const Open &o, int flags) const;
    void answer(Pending &p, bool ownFileSystem);
    static void lookUp(std::shared_ptr<Shared> shared);
};

// The open's path looked up as the kernel looks it up for the program,
// into a descriptor of what it names (O_PATH), or an error.
Verdict OpenCalls::Shared::decide(const Open &o, bool ownFileSystem)
{
    int dir = AT_FDCWD, flags = 0;
    std::uint64_t pathAt = o.args[0], resolve = 0;
#ifdef SYS_creat
    if (o.nr == SYS_creat)
        flags = O_CREAT | O_WRONLY | O_TRUNC;
#endif
#ifdef SYS_open
    if (o.nr == SYS_open)
        flags = int(o.args[1]);
#endif
    if (o.nr == SYS_openat || o.nr == SYS_openat2) {
        dir = int(o.args[0]);
        pathAt = o.args[1];
        flags = int(o.args[2]);
    }
    if (o.nr == SYS_openat2) {
        // The kernel takes the structure as far as it knows it, and any
        // longer one only with the rest zero.
        open_how how{};
        const std::uint64_t size = o.args[3];
        if (size < sizeof how)
            return {Verdict::Answer, -EINVAL, 0};
        if (size > OPEN_HOW_MOST)
            return {Verdict::Answer, -E2BIG, 0};
        if (i2ccall_peek(o.tid, &how, uintptr_t(o.args[2]), sizeof how) != 0)
            return {Verdict::Answer, -EFAULT, 0};
        std::vector<std::uint8_t> rest(size - sizeof how);
        if (!rest.empty() && i2ccall_peek(o.tid, rest.data(), uintptr_t(o.args[2] + sizeof how), rest.size()) != 0)
            return {Verdict::Answer, -EFAULT, 0};
        for (std::uint8_t b : rest)
            if (b)
                return {Verdict::Answer, -E2BIG, 0};
        flags = int(how.flags);
        resolve = how.resolve;
    }
    std::string path;
    const int read = readPath(o.tid, pathAt, &path);
    if (read != 0)
        return {Verdict::Answer, read, 0};
    if (path.empty())
        return {Verdict::Answer, -ENOENT, 0};
    const pid_t process = processOf(o.tid);
    if (!process)
        return {Verdict::Answer, outOfDescriptors() ? -EMFILE : -ENOENT, 0};
    if (path[0] == '/')
        path = asProgramsName(path, process, o.tid);

    // The program's root, its working directory and the directory it named.
    const std::string tid = std::to_string(o.tid);
    Descriptor root(openat(proc, (tid + "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    Descriptor cwd(openat(proc, (tid + "/cwd").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0 || cwd.fd < 0)
        return {Verdict::Answer, outOfDescriptors() ? -EMFILE : -ENOENT, 0};
    Descriptor named;
    if (dir != AT_FDCWD) {
        Descriptor pidfd(threadPidfd(o.tid));
        named.fd = pidfd.fd >= 0 ? int(syscall(SYS_pidfd_getfd, pidfd.fd, dir, 0)) : -1;
        if (named.fd < 0)
            return {Verdict::Answer, outOfDescriptors() ? -EMFILE : -EBADF, 0};
    }
    struct statx theirs, ours;
    if (!identify(root.fd, &theirs) || !identify(ownRoot, &ours))
        return {Verdict::Answer, -ENOENT, 0};
    // A program in a root of its own (chroot): this thread takes its root
    // for the lookup, and its own back after.
    const bool otherRoot = !sameFile(theirs, ours);
    if (otherRoot && (!ownFileSystem || fchdir(root.fd) != 0 || chroot(".") != 0))
        return {Verdict::Answer, -ENOENT, 0};
    open_how lookup{};
    lookup.flags = std::uint64_t(O_PATH | O_CLOEXEC | (flags & (O_NOFOLLOW | O_DIRECTORY)));
    lookup.resolve = resolve;
    const int fd = int(syscall(SYS_openat2, dir == AT_FDCWD ? cwd.fd : named.fd, path.c_str(), &lookup, sizeof lookup));
    const int error = errno;
    if (otherRoot && (fchdir(ownRoot) != 0 || chroot(".") != 0)) {
        // This thread can no longer look up for others.
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot return to the display's root");
    }
    const Verdict v = resolved(o, flags, path, fd, error);
    if (fd >= 0)
        close(fd);
    return v;
}

// What the lookup found: the virtual line's node, served; a real i2c-dev
// node, none; anything else, what the kernel gives; no lookup, its error.
Verdict OpenCalls::Shared::resolved(const Open &, int flags, const std::string &path, int fd, int error) const
{
    const bool atName = !nodeAtName && isNodeName(path);
    if (fd < 0) {
        if (atName)
            return {Verdict::Serve, 0, flags};
        if (error == ENOENT && (flags & O_CREAT))
            return {Verdict::GoOn, 0, 0};
        return {Verdict::Answer, -error, 0};
    }
    struct statx found, nodeSt;
    if (syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &found) != 0)
        return {Verdict::Answer, -ENOENT, 0};
    if (S_ISCHR(found.stx_mode) && found.stx_rdev_major == I2CCALL_DEV_MAJOR)
        return {Verdict::Answer, -ENOENT, 0};
    const bool isNode = syscall(SYS_statx, AT_FDCWD, node.c_str(), 0, STATX_INO, &nodeSt) == 0
                        && found.stx_ino == nodeSt.stx_ino && found.stx_dev_major == nodeSt.stx_dev_major
                        && found.stx_dev_minor == nodeSt.stx_dev_minor;
    if ((isNode || atName) && !(flags & O_PATH))
        return {Verdict::Serve, 0, flags};
    return {Verdict::GoOn, 0, 0};
}

// A new file of the line, put into the program as the open's descriptor.
void OpenCalls::Shared::serve(const Open &o, int flags) const
{
    const int mode = (flags & O_ACCMODE) == O_RDONLY ? R_OK : (flags & O_ACCMODE) == O_WRONLY ? W_OK : R_OK | W_OK;
    if (faccessat(AT_FDCWD, node.c_str(), mode, AT_EACCESS) != 0) {
        respond(o.id, -errno);
        return;
    }
    if (refusing && !overridesFileModes(o.tid)) {
        respond(o.id, -EACCES);
        return;
    }
    const long r = i2ccall_new_file(socketPath.c_str(), flags);
    if (r < 0) {
        respond(o.id, r);
        return;
    }
    const int conn = int(r);
    seccomp_notif_addfd add{};
    add.id = o.id;
    add.flags = SECCOMP_ADDFD_FLAG_SEND;
    add.srcfd = std::uint32_t(conn);
    add.newfd_flags = std::uint32_t(flags & O_CLOEXEC);
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add) < 0) {
        if (errno == EINVAL) {
            // A kernel that cannot answer with the descriptor in one go.
            add.flags = 0;
            const int fd = ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
            respond(o.id, fd < 0 ? -errno : fd);
        } else {
            respond(o.id, errno == EMFILE || errno == ENFILE ? -errno : -EMFILE);
        }
    }
    close(conn);
}

void OpenCalls::Shared::answer(Pending &p, bool ownFileSystem)
{
    const Verdict v = decide(p.open, ownFileSystem);
    if (!p.claim())
        return;     // the bound has answered it
    if (v.kind == Verdict::Answer)
        respond(p.open.id, v.result);
    else if (v.kind == Verdict::GoOn)
        proceed(p.open.id);
    else
        serve(p.open, v.flags);
}

void OpenCalls::Shared::lookUp(std::shared_ptr<Shared> s)
{
    // A root and working directory of its own, which a lookup for a
    // program in another root changes.
    const bool ownFileSystem = unshare(CLONE_FS) == 0;
    for (;;) {
        std::shared_ptr<Pending> p;
        {
            std::unique_lock<std::mutex> guard(s->lock);
            ++s->idle;
            s->ready.wait(guard, [&] { return s->stopping || !s->queue.empty(); });
            --s->idle;
            if (s->stopping)
                break;
            p = std::move(s->queue.front());
            s->queue.pop_front();
        }
        try {
            s->answer(*p, ownFileSystem);
        } catch (const std::exception &) {
            if (p->claim())
                s->respond(p->open.id, -ENOENT);
            break;
        }
    }
    std::lock_guard<std::mutex> guard(s->lock);
    --s->threads;
}

OpenCalls::OpenCalls(int listener, int line, std::string node, std::string socketPath, bool nodeAtName,
                     bool refusing)
    : shared(std::make_shared<Shared>())
{
    shared->listener = fcntl(listener, F_DUPFD_CLOEXEC, 3);
    shared->line = line;
    shared->node = std::move(node);
    shared->socketPath = std::move(socketPath);
    shared->nodeAtName = nodeAtName;
    shared->refusing = refusing;
    shared->proc = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    shared->ownRoot = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // One from the start, so that a system that allows no thread says so
    // now; more as lookups wait.
    std::thread(&Shared::lookUp, shared).detach();
    shared->threads = 1;
}

OpenCalls::~OpenCalls()
{
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->stopping = true;
        for (const auto &p : shared->waiting)
            if (p->claim())
                shared->respond(p->open.id, -ENOENT);
    }
    shared->ready.notify_all();
}

void OpenCalls::take(const Open &open)
{
    auto p = std::make_shared<Shared::Pending>();
    p->open = open;
    p->deadline = nowMs() + LOOKUP_BOUND_MS;
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->queue.push_back(p);
    shared->waiting.push_back(p);
    if (shared->idle < int(shared->queue.size()) && shared->threads < LOOKUP_THREADS) {
        try {
            std::thread(&Shared::lookUp, shared).detach();
            ++shared->threads;
        } catch (const std::system_error &) {
            // No thread now: the ones there are take it, within its bound.
        }
    }
    shared->ready.notify_one();
}

int OpenCalls::expire()
{
    const std::int64_t now = nowMs();
    std::int64_t next = -1;
    std::lock_guard<std::mutex> guard(shared->lock);
    auto &waiting = shared->waiting;
    for (auto it = waiting.begin(); it != waiting.end();) {
        Shared::Pending &p = **it;
        if (!p.answered && now >= p.deadline && p.claim())
            shared->respond(p.open.id, -ENOENT);
        if (p.answered) {
            it = waiting.erase(it);
            continue;
        }
        next = next < 0 ? p.deadline - now : std::min(next, p.deadline - now);
        ++it;
    }
    return int(next);
}
