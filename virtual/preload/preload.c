/* SPDX-License-Identifier: MIT */
/* lcd1602-virtual-preload.so: loaded ahead of umockdev's preload library
 * into the programs on a simulated bus (the program that lcd1602-virtual
 * runs, and the simulator's own test programs), and active only where
 * UMOCKDEV_DIR names a testbed. It makes every i2c-dev call on a simulated
 * /dev/i2c-N node reach the display as the kernel's i2c-dev would answer
 * it (sim/i2ccall.h):
 *  - an open of any path that leads to one of the testbed's nodes gives a
 *    connection to the node's socket, in the descriptor the open got: that
 *    descriptor is the file, which the kernel itself keeps, so that dup(),
 *    fork(), exec(), close_range() and the like treat it as any file;
 *  - read(), write(), their positioned and vector forms and ioctl() on such
 *    a descriptor become calls; a descriptor is known by asking the kernel
 *    what it is, never by a table that a close behind this library's back
 *    could leave stale;
 *  - each call carries the program's own times, so that the display lays it
 *    on the program's timeline, and runs with the signals blocked, as the
 *    kernel finishes a transfer before any handler runs; it allocates
 *    nothing and takes no lock, so that a handler may make a call too;
 *  - no real i2c-dev node is ever used: a path that leads to one (another
 *    line than the virtual one, /dev/i2c/1, an alias) finds no such node on
 *    the virtual line, and once the testbed has gone, no device.
 * umockdev's preload still redirects the paths of /sys and /dev to the
 * testbed. */
#define _GNU_SOURCE
/* open and open64, fopen and fopen64, pread and pread64 are wrapped each as itself. */
#undef _FILE_OFFSET_BITS

#include "i2ccall.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen);
ssize_t __pread_chk(int fd, void *buf, size_t count, off_t offset, size_t buflen);
ssize_t __pread64_chk(int fd, void *buf, size_t count, off64_t offset, size_t buflen);
void __chk_fail(void) __attribute__((noreturn));
int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dir, const char *path, int flags);
int __openat64_2(int dir, const char *path, int flags);

/* ---- The next library's functions (umockdev's preload, then the C library) */

static void *next(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "lcd1602-virtual-preload: no function %s to wrap\n", name);
        abort();
    }
    return f;
}

/* Each looked up as the library is loaded: dlsym is no call for a signal
 * handler. A call before that (another library's constructor) looks it up
 * then. */
#define NEXT_FUNCTIONS(X)                                                                         \
    X(read) X(write) X(pread) X(pread64) X(pwrite) X(pwrite64) X(readv) X(writev) X(preadv)       \
    X(preadv64) X(pwritev) X(pwritev64) X(preadv2) X(preadv64v2) X(pwritev2) X(pwritev64v2)       \
    X(ioctl) X(__read_chk) X(__pread_chk) X(__pread64_chk) X(open) X(open64) X(openat)            \
    X(openat64) X(__open_2) X(__open64_2) X(__openat_2) X(__openat64_2) X(creat) X(creat64)       \
    X(fopen) X(fopen64) X(freopen) X(freopen64)

#define DECLARE_NEXT(name) static __typeof__(name) *next_##name;
NEXT_FUNCTIONS(DECLARE_NEXT)

#define NEXT(name) \
    if (!next_##name) \
        next_##name = (__typeof__(name) *)next(#name)

#define LOOK_UP_NEXT(name) NEXT(name);
__attribute__((constructor)) static void lookUpNext(void)
{
    NEXT_FUNCTIONS(LOOK_UP_NEXT)
}

/* ---- Which descriptors are files of the virtual line */

/* What is known of descriptors below this number: the inode of the socket
 * it was last seen to be, shifted left, and 1 where that was a connection
 * to a node. Whatever a descriptor is now, its inode says whether the
 * entry still holds. */
enum { KNOWN = 1024 };
static uint64_t known[KNOWN];

static int identity(int fd, struct statx *st)
{
    return syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, st) == 0;
}

/* What a descriptor is to this library: another file, which the kernel
 * answers; an open file of a simulated node, a connection to a node's
 * socket (i2ccall.h); or a real bus's file that came from outside (over a
 * socket), whose calls are taken here too and refused (EBADF), never
 * passed on. */
enum { OTHER_FILE, LINE_FILE, REAL_BUS };

/* FD's kind; the program's errno stays as it was. */
static int kindOf(int fd)
{
    const int error = errno;
    struct statx st;
    const int seen = fd >= 0 && identity(fd, &st);
    errno = error;
    if (seen && i2cdev_is_bus(st.stx_mode, st.stx_rdev_major, st.stx_dev_major, st.stx_dev_minor, st.stx_ino))
        return REAL_BUS;
    if (!seen || !S_ISSOCK(st.stx_mode))
        return OTHER_FILE;
    const uint64_t key = (uint64_t)st.stx_ino << 1;
    if (fd < KNOWN) {
        const uint64_t k = __atomic_load_n(&known[fd], __ATOMIC_RELAXED);
        if ((k & ~1ULL) == key)
            return (k & 1) ? LINE_FILE : OTHER_FILE;
    }
    const int ours = i2ccall_is_connection(fd);
    errno = error;
    if (fd < KNOWN)
        __atomic_store_n(&known[fd], key | (uint64_t)ours, __ATOMIC_RELAXED);
    return ours ? LINE_FILE : OTHER_FILE;
}

/* The file that the display's tests have this library take for a real
 * bus, as the display takes it. */
__attribute__((constructor)) static void takeStandIn(void)
{
    i2cdev_take_as_bus(getenv(I2CDEV_BUS_STAND_IN));
}

/* ---- The channels of the calls, kept per thread and file
 *
 * A call goes on a channel (i2ccall.h) of its thread's for the file, made
 * with the thread's first call on the file and kept for the next ones: a
 * new channel costs a socket pair and a descriptor sent to the display on
 * top of the call. The channels are used with the signals blocked, one
 * call at a time, by their thread alone. A call that finds its channel in
 * use (a handler that runs in the middle of a call, where a signal cannot
 * be blocked) or that runs in a process that did not make the channels (a
 * vfork child, which shares its parent's memory, or a child forked past
 * the C library) has a channel made for it alone. A child forked by the C
 * library lets go of its copies of its thread's channels; a thread's
 * channels are closed as the thread ends, and the others' copies in a
 * child as it runs a new program. A kept channel lies at a high number,
 * out of the way of the program's own descriptors, and is checked before
 * each use to be the socket it was, since the program may close or replace
 * any descriptor behind this library's back. */
enum { KEPT = 4 };

struct kept {
    uint64_t connection;        /* the inode of the file's connection; 0: an empty entry */
    uint64_t inode;             /* the channel's own */
    int fd;
    int busy;                   /* a call is on it */
};

static __thread struct {
    pid_t tid;                  /* the thread that made them; 0: none yet */
    unsigned next;              /* the entry that makes room next */
    struct kept kept[KEPT];
} channels __attribute__((tls_model("initial-exec")));

static pid_t ownProcess;        /* the process whose threads keep channels */
/* The keys whose values the C library keeps in each thread's own block. */
enum { FIRST_BLOCK_KEYS = 32 };
static pthread_key_t threadEnd;

static int socketInode(int fd, uint64_t *inode)
{
    struct statx st;
    if (syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &st) != 0 || !S_ISSOCK(st.stx_mode))
        return 0;
    *inode = st.stx_ino;
    return 1;
}

/* Whether the entry's descriptor is still the channel it was. */
static int stillThere(const struct kept *k)
{
    uint64_t inode;
    return socketInode(k->fd, &inode) && inode == k->inode;
}

/* The entry's channel closed, where it is still this process's. */
static void letGo(struct kept *k)
{
    if (k->connection && stillThere(k))
        syscall(SYS_close, k->fd);
    k->connection = 0;
    k->busy = 0;
}

/* A new channel, at a high number where the program's limit leaves room. */
static int keptChannel(int conn)
{
    const int fd = i2ccall_new_channel(conn);
    /* The kernel's struct rlimit64: 64-bit limits on every architecture,
     * where the C library's struct rlimit has 32-bit ones on a 32-bit
     * target built without the large-file interface. */
    struct {
        uint64_t cur, max;
    } limit;
    if (fd < 0 || syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, NULL, &limit) != 0)
        return fd;
    const uint64_t top = limit.cur < 1024 ? limit.cur : 1024;
    const int high = (int)syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, (int)(top * 3 / 4));
    if (high < 0)
        return fd;
    syscall(SYS_close, fd);
    return high;
}

static int takeChannel(int conn)
{
    uint64_t connection;
    const pid_t tid = (pid_t)syscall(SYS_gettid);
    if (!socketInode(conn, &connection))
        return i2ccall_new_channel(conn);
    if (channels.tid != tid) {
        if (channels.tid != 0 || (pid_t)syscall(SYS_getpid) != __atomic_load_n(&ownProcess, __ATOMIC_RELAXED))
            return i2ccall_new_channel(conn);
        channels.tid = tid;
        pthread_setspecific(threadEnd, &channels);
    }
    struct kept *room = NULL;
    for (int i = 0; i < KEPT; ++i) {
        struct kept *k = &channels.kept[i];
        if (k->connection == connection) {
            if (k->busy)
                return i2ccall_new_channel(conn);
            if (stillThere(k)) {
                k->busy = 1;
                return k->fd;
            }
            k->connection = 0;      /* closed behind this library's back */
        }
        if (!room && !k->connection)
            room = k;
    }
    for (int i = 0; !room && i < KEPT; ++i) {
        struct kept *k = &channels.kept[channels.next++ % KEPT];
        if (!k->busy) {
            letGo(k);
            room = k;
        }
    }
    if (!room)
        return i2ccall_new_channel(conn);
    const int fd = keptChannel(conn);
    if (fd < 0 || !socketInode(fd, &room->inode))
        return fd;
    room->connection = connection;
    room->fd = fd;
    room->busy = 1;
    return fd;
}

static void giveBack(int conn, int fd, int clean)
{
    (void)conn;
    if (channels.tid == (pid_t)syscall(SYS_gettid))
        for (int i = 0; i < KEPT; ++i) {
            struct kept *k = &channels.kept[i];
            if (k->connection && k->busy && k->fd == fd) {
                k->busy = 0;
                if (!clean)
                    letGo(k);
                return;
            }
        }
    syscall(SYS_close, fd);
}

static void threadEnds(void *unused)
{
    (void)unused;
    if (channels.tid != (pid_t)syscall(SYS_gettid))
        return;
    for (int i = 0; i < KEPT; ++i)
        letGo(&channels.kept[i]);
    channels.tid = 0;
}

/* In a child that the C library forked: the thread's channels are the
 * parent's too. */
static void forked(void)
{
    __atomic_store_n(&ownProcess, (pid_t)syscall(SYS_getpid), __ATOMIC_RELAXED);
    if (channels.tid)
        for (int i = 0; i < KEPT; ++i)
            letGo(&channels.kept[i]);
    channels.tid = 0;
}

static const struct i2ccall_channels keeper = {takeChannel, giveBack};

__attribute__((constructor)) static void keepChannels(void)
{
    ownProcess = (pid_t)syscall(SYS_getpid);
    if (pthread_key_create(&threadEnd, threadEnds) != 0)
        return;
    /* Setting a key past the thread's first block allocates: such a key
     * leaves each call a channel of its own. */
    if (threadEnd >= FIRST_BLOCK_KEYS || pthread_atfork(NULL, NULL, forked) != 0) {
        pthread_key_delete(threadEnd);
        return;
    }
    i2ccall_keep_channels(&keeper);
}

/* ---- The process's timeline and one call */

static const char *testbed(void);

/* The tree's timeline where the testbed's can be mapped, else the
 * process's own (i2ccall.h). */
static int64_t ownLag;
static int64_t *lag = &ownLag;

__attribute__((constructor)) static void mapTimeline(void)
{
    int64_t *shared = i2ccall_map_timeline(testbed());
    if (shared)
        lag = shared;
}

struct call {
    sigset_t saved;
    int error;                  /* the program's errno, which a call that succeeds leaves alone */
    struct i2ccall_timeline t;
};

/* Where the program made the call: as the wrapper was entered, unless a
 * signal handler ran, or the program was kept from running, before the
 * signals were blocked; the call is then made after that, as the kernel
 * would have begun it only then. */
enum { ENTRY_TIME = 20000 };

static void enter(struct call *c, int64_t calledAt)
{
    c->error = errno;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &c->saved);
    const int64_t now = i2ccall_now();
    c->t.calledAt = now - calledAt > ENTRY_TIME ? now : calledAt;
    c->t.lag = __atomic_load_n(lag, __ATOMIC_RELAXED);
    c->t.end = 0;
}

/* Whether a signal that came during the call is handled as it returns. */
static int handlerDue(const sigset_t *saved)
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return 1;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&pending, signal) == 1 && sigismember(saved, signal) != 1)
            return 1;
    return 0;
}

/* The call's result for the program: -1 and errno for a failure. It
 * returns into the program now: from here its time is the program's, a
 * handler of a signal that came meanwhile included, which runs as the
 * signals are let through again. */
static long leave(struct call *c, long result)
{
    const int handler = c->t.end && handlerDue(&c->saved);
    if (handler)
        __atomic_store_n(lag, c->t.end - i2ccall_now(), __ATOMIC_RELAXED);
    pthread_sigmask(SIG_SETMASK, &c->saved, NULL);
    if (c->t.end && !handler)
        __atomic_store_n(lag, c->t.end - i2ccall_now(), __ATOMIC_RELAXED);
    errno = result < 0 ? (int)-result : c->error;
    return result < 0 ? -1 : result;
}

static long fail(int error)
{
    errno = error;
    return -1;
}

/* ---- Opens */

/* The testbed of the virtual line, or NULL. The test programs make theirs
 * as they run, so it is asked each time. */
static const char *testbed(void)
{
    const char *dir = getenv("UMOCKDEV_DIR");
    return dir && *dir ? dir : NULL;
}

/* The line whose node FD has opened, or -1: a file named i2c-N (as the
 * path it was opened by ends, after any link) that is the testbed's
 * dev/i2c-N itself. */
static int nodeLine(int fd, const struct statx *st, const char *bed)
{
    if (S_ISSOCK(st->stx_mode) || S_ISCHR(st->stx_mode) || S_ISBLK(st->stx_mode))
        return -1;
    char self[64], path[PATH_MAX];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const long n = syscall(SYS_readlinkat, AT_FDCWD, self, path, sizeof path - 1);
    if (n <= 0)
        return -1;
    path[n] = '\0';
    const char *name = strrchr(path, '/');
    char *end = NULL;
    if (!name || strncmp(name, "/i2c-", 5) != 0)
        return -1;
    const long line = strtol(name + 5, &end, 10);
    if (end == name + 5 || *end || line < 0 || line > INT_MAX)
        return -1;
    char node[PATH_MAX];
    struct statx there;
    if (snprintf(node, sizeof node, "%s/dev/i2c-%ld", bed, line) >= (int)sizeof node
        || syscall(SYS_statx, AT_FDCWD, node, AT_SYMLINK_NOFOLLOW, STATX_INO, &there) != 0
        || there.stx_ino != st->stx_ino || there.stx_dev_major != st->stx_dev_major
        || there.stx_dev_minor != st->stx_dev_minor)
        return -1;
    return (int)line;
}

/* A new file of the node whose socket is at SOCKETPATH, put in FD's place
 * (FD itself closed on failure unless a stream holds it): FD, or -1 and
 * errno. */
static int becomeFile(int fd, const char *socketPath, int flags, int isStream)
{
    const int saved = errno;
    /* The signals wait, as for a call: the open's exchange goes on the
     * thread's channel. */
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    long r = i2ccall_new_file(socketPath, flags);
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    const int conn = (int)r;
    if (r >= 0 && syscall(SYS_dup3, conn, fd, (flags & O_CLOEXEC) ? O_CLOEXEC : 0) < 0)
        r = -errno;
    if (conn >= 0)
        syscall(SYS_close, conn);
    if (r < 0) {
        if (!isStream)
            syscall(SYS_close, fd);
        return (int)fail((int)-r);
    }
    errno = saved;
    return fd;
}

/* Whether this process is refused the line's node: the node is of a group
 * that the user is not in (I2CCALL_NODE_REFUSED is set), and the process
 * may not override file modes (no CAP_DAC_OVERRIDE in its effective set),
 * as the kernel judges a node of mode 0660. */
static int refusedHere(void)
{
    const char *group = getenv(I2CCALL_NODE_REFUSED);
    if (!group || !*group)
        return 0;
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    memset(data, 0, sizeof data);
    if (syscall(SYS_capget, &header, data) != 0)
        return 1;
    return !(data[0].effective & (1u << CAP_DAC_OVERRIDE));
}

/* What an open gave the program, with the open's flags: a file of the
 * virtual line in its place where it opened a testbed node; refused where
 * it opened a real i2c-dev node (no such node on the virtual line, or no
 * device once the testbed has gone). */
static int openedAs(int fd, int flags, int isStream)
{
    const char *bed = testbed();
    struct statx st;
    if (fd < 0 || !bed || !identity(fd, &st))
        return fd;
    if (S_ISCHR(st.stx_mode) && st.stx_rdev_major == I2CCALL_DEV_MAJOR) {
        if (!isStream)
            syscall(SYS_close, fd);
        return (int)fail(syscall(SYS_faccessat, AT_FDCWD, bed, F_OK, 0) == 0 ? ENOENT : ENODEV);
    }
    const int line = (flags & O_PATH) ? -1 : nodeLine(fd, &st, bed);
    if (line < 0)
        return fd;
    if (refusedHere()) {
        if (!isStream)
            syscall(SYS_close, fd);
        return (int)fail(EACCES);
    }
    char socketPath[PATH_MAX];
    snprintf(socketPath, sizeof socketPath, "%s" I2CCALL_SOCKET_DIR "/dev/i2c-%d", bed, line);
    return becomeFile(fd, socketPath, flags, isStream);
}

static int opened(int fd, int flags)
{
    return openedAs(fd, flags, 0);
}

/* The descriptor that a path of /proc/self/fd/ or /dev/fd/ names, or -1. */
static int descriptorPath(const char *path)
{
    static const char *const prefixes[] = {"/proc/self/fd/", "/proc/thread-self/fd/", "/dev/fd/"};
    for (size_t i = 0; i < sizeof prefixes / sizeof *prefixes; ++i) {
        const size_t n = strlen(prefixes[i]);
        char *end = NULL;
        if (strncmp(path, prefixes[i], n) != 0)
            continue;
        const long fd = strtol(path + n, &end, 10);
        return end != path + n && !*end && fd >= 0 && fd <= INT_MAX ? (int)fd : -1;
    }
    return -1;
}

/* An open of an absolute PATH that umockdev is not to see: the nodes of
 * the testbed and the machine's own /dev, which umockdev would redirect or
 * answer itself (its handler for every /dev file would then see the
 * program's calls); and a descriptor of /proc/self/fd/ that is a file of
 * the virtual line, which reopens its node as the kernel does. The
 * descriptor, -1 and errno, or -2 for a path that is no such. */
static int openOwn(const char *path, int flags, mode_t mode)
{
    const char *bed = testbed();
    if (!bed || !path)
        return -2;
    const int reopened = descriptorPath(path);
    if (reopened >= 0 && kindOf(reopened) == LINE_FILE) {
        struct sockaddr_un peer;
        socklen_t length = sizeof peer - 1;
        if (syscall(SYS_getpeername, reopened, &peer, &length) != 0)
            return (int)fail(EBADF);
        ((char *)&peer)[length] = '\0';
        const int fd = (int)syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC);
        return fd < 0 ? -1 : becomeFile(fd, peer.sun_path, flags, 0);
    }
    if (strncmp(path, "/dev/", 5) != 0)
        return -2;
    char there[PATH_MAX];
    const int n = snprintf(there, sizeof there, "%s%s", bed, path);
    if (n > 0 && (size_t)n < sizeof there && syscall(SYS_faccessat, AT_FDCWD, there, F_OK, 0) == 0)
        path = there;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
    if (fd < 0 && errno == ENOENT && path != there && strstr(path, "/i2c-")
        && syscall(SYS_faccessat, AT_FDCWD, bed, F_OK, 0) != 0)
        return (int)fail(ENODEV);       /* the line has gone with its testbed */
    return opened(fd, flags);
}

/* Not inlined: the opens' paths are declared never null, which a program
 * may still pass, for the kernel to refuse. */
__attribute__((noinline)) static int isAbsolute(const char *path)
{
    return path && path[0] == '/';
}

/* The mode argument of the opens that take one. */
#define TAKE_MODE(mode)                                                             \
    do {                                                                            \
        if (flags & (O_CREAT | O_TMPFILE)) {                                        \
            va_list ap;                                                             \
            va_start(ap, flags);                                                    \
            mode = va_arg(ap, mode_t);                                              \
            va_end(ap);                                                             \
        }                                                                           \
    } while (0)

#define OPEN_OWN_FIRST(path, flags, mode)                                           \
    do {                                                                            \
        const int own = openOwn(path, flags, mode);                                 \
        if (own != -2)                                                              \
            return own;                                                             \
    } while (0)

#define WRAP_OPEN(name)                                                             \
    int name(const char *path, int flags, ...)                                      \
    {                                                                               \
        mode_t mode = 0;                                                            \
        TAKE_MODE(mode);                                                            \
        OPEN_OWN_FIRST(path, flags, mode);                                          \
        NEXT(name);                                                                 \
        return opened(next_##name(path, flags, mode), flags);                       \
    }

#define WRAP_OPENAT(name)                                                           \
    int name(int dir, const char *path, int flags, ...)                             \
    {                                                                               \
        mode_t mode = 0;                                                            \
        TAKE_MODE(mode);                                                            \
        if (isAbsolute(path))                                                       \
            OPEN_OWN_FIRST(path, flags, mode);                                      \
        NEXT(name);                                                                 \
        return opened(next_##name(dir, path, flags, mode), flags);                  \
    }

/* The fortified forms, which never take a mode. */
#define WRAP_OPEN_2(name)                                                           \
    int name(const char *path, int flags)                                           \
    {                                                                               \
        OPEN_OWN_FIRST(path, flags, 0);                                             \
        NEXT(name);                                                                 \
        return opened(next_##name(path, flags), flags);                             \
    }

#define WRAP_OPENAT_2(name)                                                         \
    int name(int dir, const char *path, int flags)                                  \
    {                                                                               \
        if (isAbsolute(path))                                                       \
            OPEN_OWN_FIRST(path, flags, 0);                                         \
        NEXT(name);                                                                 \
        return opened(next_##name(dir, path, flags), flags);                        \
    }

#define WRAP_CREAT(name)                                                            \
    int name(const char *path, mode_t mode)                                         \
    {                                                                               \
        OPEN_OWN_FIRST(path, O_CREAT | O_WRONLY | O_TRUNC, mode);                   \
        NEXT(name);                                                                 \
        return opened(next_##name(path, mode), O_CREAT | O_WRONLY | O_TRUNC);       \
    }

/* A stream's open flags as its mode gives them. */
static int streamFlags(const char *mode)
{
    int flags = mode[0] == 'r' ? 0 : mode[0] == 'w' ? O_CREAT | O_TRUNC : O_CREAT | O_APPEND;
    flags |= strchr(mode, '+') ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    return flags | (strchr(mode, 'e') ? O_CLOEXEC : 0) | (strchr(mode, 'x') ? O_EXCL : 0);
}

static FILE *openedStream(FILE *stream, const char *mode)
{
    if (stream && openedAs(fileno(stream), streamFlags(mode), 1) < 0) {
        const int error = errno;
        fclose(stream);
        errno = error;
        return NULL;
    }
    return stream;
}

/* A stream on a path that umockdev is not to see: made on the descriptor. */
static FILE *ownStream(const char *path, const char *mode, int *handled)
{
    *handled = 0;
    if (!mode || !*mode)
        return NULL;
    const int fd = openOwn(path, streamFlags(mode), 0666);
    if (fd == -2)
        return NULL;
    *handled = 1;
    if (fd < 0)
        return NULL;
    FILE *stream = fdopen(fd, mode);
    if (!stream)
        syscall(SYS_close, fd);
    return stream;
}

#define WRAP_FOPEN(name)                                                            \
    FILE *name(const char *path, const char *mode)                                  \
    {                                                                               \
        int handled;                                                                \
        FILE *own = ownStream(path, mode, &handled);                                \
        if (handled)                                                                \
            return own;                                                             \
        NEXT(name);                                                                 \
        return openedStream(next_##name(path, mode), mode);                         \
    }

#define WRAP_FREOPEN(name)                                                          \
    FILE *name(const char *path, const char *mode, FILE *stream)                    \
    {                                                                               \
        NEXT(name);                                                                 \
        return openedStream(next_##name(path, mode, stream), mode);                 \
    }

WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)
WRAP_OPEN_2(__open_2)
WRAP_OPEN_2(__open64_2)
WRAP_OPENAT_2(__openat_2)
WRAP_OPENAT_2(__openat64_2)
WRAP_CREAT(creat)
WRAP_CREAT(creat64)
WRAP_FOPEN(fopen)
WRAP_FOPEN(fopen64)
WRAP_FREOPEN(freopen)
WRAP_FREOPEN(freopen64)

/* ---- The calls on a file of the virtual line */

/* A read() or write() of COUNT bytes, as i2c-dev makes one message of it. */
static ssize_t transfer(int kind, int fd, int writing, const void *buf, size_t count, int64_t calledAt)
{
    if (kind == REAL_BUS)
        return fail(EBADF);
    struct call c;
    enter(&c, calledAt);
    const long r = writing ? i2ccall_write(fd, 0, (uintptr_t)buf, count, &c.t)
                           : i2ccall_read(fd, 0, (uintptr_t)buf, count, &c.t);
    return leave(&c, r);
}

static ssize_t vector(int kind, int fd, int writing, const struct iovec *iov, int count, int64_t calledAt)
{
    if (kind == REAL_BUS)
        return fail(EBADF);
    struct call c;
    enter(&c, calledAt);
    return leave(&c, i2ccall_vector(fd, 0, writing, (uintptr_t)iov, count, &c.t));
}

/* What the kernel refuses of a positioned call first (i2cdevrules.h), on
 * a file of the line: a real bus's refuses every call. */
static int positionRefused(int kind, int flagged, int64_t offset, uint64_t flags)
{
    const long refused = kind == REAL_BUS ? -EBADF : i2cdev_position_check(flagged, offset, flags);
    if (refused)
        errno = (int)-refused;
    return refused != 0;
}

ssize_t read(int fd, void *buf, size_t count)
{
    const int64_t at = i2ccall_now();
    const int kind = kindOf(fd);
    if (kind)
        return transfer(kind, fd, 0, buf, count, at);
    NEXT(read);
    return next_read(fd, buf, count);
}

ssize_t write(int fd, const void *buf, size_t count)
{
    const int64_t at = i2ccall_now();
    const int kind = kindOf(fd);
    if (kind)
        return transfer(kind, fd, 1, buf, count, at);
    NEXT(write);
    return next_write(fd, buf, count);
}

/* read() where the compiler knows the buffer's size (_FORTIFY_SOURCE). */
ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen)
{
    const int64_t at = i2ccall_now();
    const int kind = kindOf(fd);
    if (!kind) {
        NEXT(__read_chk);
        return next___read_chk(fd, buf, count, buflen);
    }
    if (count > buflen)
        __chk_fail();
    return transfer(kind, fd, 0, buf, count, at);
}

/* The positioned forms: i2c-dev has no position, and sends one message as
 * for read() and write(), once the kernel has checked the offset. */
#define WRAP_POSITIONED(name, type, offsetType, writing)                            \
    ssize_t name(int fd, type buf, size_t count, offsetType offset)                 \
    {                                                                               \
        const int64_t at = i2ccall_now();                                           \
        const int kind = kindOf(fd);                                                \
        if (!kind) {                                                                \
            NEXT(name);                                                             \
            return next_##name(fd, buf, count, offset);                             \
        }                                                                           \
        if (positionRefused(kind, 0, offset, 0))                                    \
            return -1;                                                              \
        return transfer(kind, fd, writing, buf, count, at);                         \
    }

WRAP_POSITIONED(pread, void *, off_t, 0)
WRAP_POSITIONED(pread64, void *, off64_t, 0)
WRAP_POSITIONED(pwrite, const void *, off_t, 1)
WRAP_POSITIONED(pwrite64, const void *, off64_t, 1)

#define WRAP_POSITIONED_CHK(name, offsetType)                                       \
    ssize_t name(int fd, void *buf, size_t count, offsetType offset, size_t buflen) \
    {                                                                               \
        const int64_t at = i2ccall_now();                                           \
        const int kind = kindOf(fd);                                                \
        if (!kind) {                                                                \
            NEXT(name);                                                             \
            return next_##name(fd, buf, count, offset, buflen);                     \
        }                                                                           \
        if (count > buflen)                                                         \
            __chk_fail();                                                           \
        if (positionRefused(kind, 0, offset, 0))                                    \
            return -1;                                                              \
        return transfer(kind, fd, 0, buf, count, at);                               \
    }

WRAP_POSITIONED_CHK(__pread_chk, off_t)
WRAP_POSITIONED_CHK(__pread64_chk, off64_t)

/* The vector forms: one message per vector, as the kernel makes them for
 * a file without vector operations of its own. */
#define WRAP_VECTOR(name, writing)                                                  \
    ssize_t name(int fd, const struct iovec *iov, int count)                        \
    {                                                                               \
        const int64_t at = i2ccall_now();                                           \
        const int kind = kindOf(fd);                                                \
        if (kind)                                                                   \
            return vector(kind, fd, writing, iov, count, at);                       \
        NEXT(name);                                                                 \
        return next_##name(fd, iov, count);                                         \
    }

#define WRAP_VECTOR_AT(name, offsetType, writing)                                   \
    ssize_t name(int fd, const struct iovec *iov, int count, offsetType offset)     \
    {                                                                               \
        const int64_t at = i2ccall_now();                                           \
        const int kind = kindOf(fd);                                                \
        if (!kind) {                                                                \
            NEXT(name);                                                             \
            return next_##name(fd, iov, count, offset);                             \
        }                                                                           \
        if (positionRefused(kind, 0, offset, 0))                                    \
            return -1;                                                              \
        return vector(kind, fd, writing, iov, count, at);                           \
    }

#define WRAP_VECTOR_FLAGS(name, offsetType, writing)                                \
    ssize_t name(int fd, const struct iovec *iov, int count, offsetType offset, int flags) \
    {                                                                               \
        const int64_t at = i2ccall_now();                                           \
        const int kind = kindOf(fd);                                                \
        if (!kind) {                                                                \
            NEXT(name);                                                             \
            return next_##name(fd, iov, count, offset, flags);                      \
        }                                                                           \
        if (positionRefused(kind, 1, offset, (unsigned)flags))                      \
            return -1;                                                              \
        return vector(kind, fd, writing, iov, count, at);                           \
    }

WRAP_VECTOR(readv, 0)
WRAP_VECTOR(writev, 1)
WRAP_VECTOR_AT(preadv, off_t, 0)
WRAP_VECTOR_AT(preadv64, off64_t, 0)
WRAP_VECTOR_AT(pwritev, off_t, 1)
WRAP_VECTOR_AT(pwritev64, off64_t, 1)
WRAP_VECTOR_FLAGS(preadv2, off_t, 0)
WRAP_VECTOR_FLAGS(preadv64v2, off64_t, 0)
WRAP_VECTOR_FLAGS(pwritev2, off_t, 1)
WRAP_VECTOR_FLAGS(pwritev64v2, off64_t, 1)

/* The table of requests decides (i2cdevrules.h): the file's own go to the
 * kernel; on a file of the line every other is i2c-dev's answer; on a
 * real bus's, those that the display's filter takes are refused, as
 * there. */
int ioctl(int fd, unsigned long request, ...)
{
    const int64_t at = i2ccall_now();
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    /* The kernel takes the request as an unsigned int. */
    const enum i2cdev_request_kind requestKind = i2cdev_request_kind((uint32_t)request);
    const int kind = requestKind == I2CDEV_FILES_OWN ? OTHER_FILE : kindOf(fd);
    if (kind == REAL_BUS && requestKind != I2CDEV_NOT_ITS)
        return (int)fail(EBADF);
    if (kind == LINE_FILE) {
        struct call c;
        enter(&c, at);
        return (int)leave(&c, i2ccall_ioctl(fd, 0, (unsigned int)request, (uintptr_t)arg, &c.t));
    }
    NEXT(ioctl);
    return next_ioctl(fd, request, arg);
}
