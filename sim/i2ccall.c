/* SPDX-License-Identifier: MIT */
/* The calls of a program's i2c-dev files: the kernel's rules for what each
 * takes from the program's memory and gives back, and the client's side of
 * the exchange with the display (i2ccall.h).
 *
 * The client's side runs inside any call of the program, also in a signal
 * handler, in a forked child or in a vfork child that shares its parent's
 * memory: it allocates nothing, takes no lock and keeps no state between
 * calls (a client that keeps its channels keeps them itself). Its system
 * calls go to the kernel directly, past any wrapper of the program's
 * preload libraries. */
#define _GNU_SOURCE
#include "i2ccall.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <poll.h>
#include <string.h>
#include <limits.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* The most bytes of one readv() or writev(), as the kernel caps them. */
#define MAX_RW_COUNT (0x7fffffffL & ~4095L)

/* ---- The call format's own rule */

size_t i2ccall_rdwr_body(const struct i2ccall_message *table, uint32_t count)
{
    if (count == 0 || count > I2CCALL_MAX_MESSAGES)
        return 0;
    size_t body = count * sizeof *table;
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].length > I2CCALL_MAX_MESSAGE)
            return 0;
        body += table[i].length;
    }
    return body;
}

/* ---- The program's memory */

int64_t i2ccall_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int64_t *i2ccall_map_timeline(const char *testbed)
{
    char path[PATH_MAX];
    if (!testbed || snprintf(path, sizeof path, "%s" I2CCALL_TIMELINE, testbed) >= (int)sizeof path)
        return NULL;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return NULL;
    struct stat st;
    void *p = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= (off_t)sizeof(int64_t)
                  ? mmap(NULL, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    syscall(SYS_close, fd);
    return p == MAP_FAILED ? NULL : (int64_t *)p;
}

/* Where the kernel offers no process_vm_readv (a sandbox, user emulation):
 * through a pipe, which the kernel fills from one buffer and empties into
 * the other, or refuses with EFAULT. This process only. */
static int copyThroughPipe(void *to, const void *from, size_t length)
{
    int p[2];
    if (syscall(SYS_pipe2, p, O_CLOEXEC) != 0)
        return -EFAULT;
    int result = 0;
    for (size_t done = 0; result == 0 && done < length;) {
        const size_t n = length - done < 4096 ? length - done : 4096;
        if (syscall(SYS_write, p[1], (const uint8_t *)from + done, n) != (long)n
            || syscall(SYS_read, p[0], (uint8_t *)to + done, n) != (long)n)
            result = -EFAULT;
        done += n;
    }
    syscall(SYS_close, p[0]);
    syscall(SYS_close, p[1]);
    return result;
}

static int copy(pid_t pid, void *to, const void *from, size_t length, int intoProgram)
{
    if (length == 0)
        return 0;
    const pid_t whose = pid ? pid : (pid_t)syscall(SYS_getpid);
    struct iovec mine = {intoProgram ? (void *)from : to, length};
    struct iovec program = {intoProgram ? to : (void *)from, length};
    long n = syscall(intoProgram ? SYS_process_vm_writev : SYS_process_vm_readv, whose, &mine, 1UL, &program,
                     1UL, 0UL);
    if (n < 0 && !pid && (errno == ENOSYS || errno == EPERM))
        return copyThroughPipe(to, from, length);
    return n == (long)length ? 0 : -EFAULT;
}

int i2ccall_peek(pid_t pid, void *to, uintptr_t from, size_t length)
{
    return copy(pid, to, (const void *)from, length, 0);
}

int i2ccall_poke(pid_t pid, uintptr_t to, const void *from, size_t length)
{
    return copy(pid, (void *)to, from, length, 1);
}

/* ---- The connection and the channel of one call */

static int closeQuietly(int fd)
{
    const int saved = errno;
    syscall(SYS_close, fd);
    errno = saved;
    return 0;
}

/* How long a call waits for its answer, in ms; 0: as long as it takes. */
static int answerBound;

void i2ccall_bound_answers(int ms)
{
    answerBound = ms;
}

/* The bound on the socket's waits, or none (a bound of 0). */
static void boundWaits(int fd, int ms)
{
    const struct timeval bound = {ms / 1000, (ms % 1000) * 1000};
    syscall(SYS_setsockopt, fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    syscall(SYS_setsockopt, fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

int i2ccall_connect(const char *path, int cloexec)
{
    struct sockaddr_un node = {.sun_family = AF_UNIX};
    if (strlen(path) >= sizeof node.sun_path)
        return -ENAMETOOLONG;
    strcpy(node.sun_path, path);
    const int fd = (int)syscall(SYS_socket, AF_UNIX, SOCK_SEQPACKET | (cloexec ? SOCK_CLOEXEC : 0), 0);
    if (fd < 0)
        return -errno;
    /* A display that takes no connection now (it is out of descriptors)
     * refuses it within the bound, where one is set. */
    if (answerBound > 0)
        boundWaits(fd, answerBound);
    long r;
    do
        r = syscall(SYS_connect, fd, &node, sizeof node);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int error = errno == EAGAIN || errno == EMFILE || errno == ENFILE ? errno : ENODEV;
        closeQuietly(fd);
        return -error;
    }
    struct i2ccall_welcome welcome = {0, 0};
    do
        r = syscall(SYS_recvfrom, fd, &welcome, sizeof welcome, 0, NULL, NULL);
    while (r < 0 && errno == EINTR);
    if (r != (long)sizeof welcome || welcome.magic != I2CCALL_MAGIC || welcome.result > 0) {
        const int error = r < 0 && errno == EAGAIN ? EAGAIN : ENODEV;
        closeQuietly(fd);
        return -error;
    }
    if (welcome.result < 0) {
        closeQuietly(fd);
        return welcome.result;
    }
    if (answerBound > 0)
        boundWaits(fd, 0);
    return fd;
}

int i2ccall_is_connection(int fd)
{
    struct sockaddr_un peer;
    socklen_t length = sizeof peer;
    if (syscall(SYS_getpeername, fd, &peer, &length) != 0 || peer.sun_family != AF_UNIX
        || length <= offsetof(struct sockaddr_un, sun_path) || length > sizeof peer)
        return 0;
    const size_t n = length - offsetof(struct sockaddr_un, sun_path);
    return memmem(peer.sun_path, n, I2CCALL_SOCKET_DIR "/dev/i2c-", sizeof I2CCALL_SOCKET_DIR "/dev/i2c-" - 1) != NULL;
}

/* A call's use of its channel, and what is to be sent on it; small pieces
 * are gathered so that a short call goes in one send. Kept on the stack of
 * the call, small enough for a signal handler's. */
struct channel {
    int conn;
    int fd;
    size_t used;
    uint8_t out[256];
};

int i2ccall_send_descriptor(int sock, const void *bytes, size_t length, int fd)
{
    struct iovec iov = {(void *)bytes, length};
    union {
        struct cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control;
    memset(&control, 0, sizeof control);
    struct msghdr m = {.msg_iov = &iov, .msg_iovlen = 1};
    if (fd >= 0) {
        m.msg_control = control.bytes;
        m.msg_controllen = sizeof control.bytes;
        struct cmsghdr *c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        if (syscall(SYS_sendmsg, sock, &m, MSG_NOSIGNAL) == (long)length)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            /* The program made the file non-blocking: the connection still carries every call. */
            struct pollfd p = {sock, POLLOUT, 0};
            syscall(SYS_ppoll, &p, 1UL, NULL, NULL, 0UL);
            continue;
        }
        return -errno;
    }
}

long i2ccall_receive_descriptors(int sock, void *bytes, size_t length, int flags,
                                 int fds[I2CCALL_MAX_DESCRIPTORS], int *count, int *truncated)
{
    struct iovec iov = {bytes, length};
    union {
        struct cmsghdr header;
        char bytes[CMSG_SPACE(I2CCALL_MAX_DESCRIPTORS * sizeof(int))];
    } control;
    struct msghdr m = {.msg_iov = &iov, .msg_iovlen = 1, .msg_control = control.bytes,
                       .msg_controllen = sizeof control.bytes};
    *count = 0;
    *truncated = 0;
    const long n = syscall(SYS_recvmsg, sock, &m, flags | MSG_CMSG_CLOEXEC);
    if (n < 0)
        return -errno;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i)
                if (*count < I2CCALL_MAX_DESCRIPTORS)
                    memcpy(&fds[(*count)++], CMSG_DATA(c) + i * sizeof(int), sizeof(int));
    *truncated = (m.msg_flags & MSG_CTRUNC) != 0;
    return n;
}

/* Sends `end`, the display's end of a new channel, on the connection. */
static long sendChannel(int conn, int end)
{
    const uint32_t magic = I2CCALL_MAGIC;
    const int r = i2ccall_send_descriptor(conn, &magic, sizeof magic, end);
    /* No connection at all (a real bus's file): no file of the line. */
    if (r == -ENOTSOCK)
        return -EBADF;
    return r == 0 || r == -EMFILE || r == -ENFILE || r == -ENOBUFS || r == -ENOMEM ? r : -ENODEV;
}

int i2ccall_new_channel(int conn)
{
    int pair[2];
    if (syscall(SYS_socketpair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -errno;
    const long r = sendChannel(conn, pair[1]);
    closeQuietly(pair[1]);
    if (r != 0) {
        closeQuietly(pair[0]);
        return (int)r;
    }
    return pair[0];
}

/* Where the channels come from: a new one for each call, unless the client
 * keeps them. */
static const struct i2ccall_channels *keeper;

void i2ccall_keep_channels(const struct i2ccall_channels *channels)
{
    keeper = channels;
}

static long begin(int conn, struct channel *ch)
{
    const int fd = keeper ? keeper->take(conn) : i2ccall_new_channel(conn);
    if (fd < 0)
        return fd;
    if (answerBound > 0)
        boundWaits(fd, answerBound);
    ch->conn = conn;
    ch->fd = fd;
    ch->used = 0;
    return 0;
}

/* 0, -EFAULT when the bytes come from memory that cannot be read, or
 * -ENODEV when the display has hung up. */
static long sendAll(int fd, const void *p, size_t length)
{
    while (length) {
        const long n = syscall(SYS_sendto, fd, p, length, MSG_NOSIGNAL, NULL, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 && errno == EFAULT ? -EFAULT : -ENODEV;
        p = (const uint8_t *)p + n;
        length -= (size_t)n;
    }
    return 0;
}

static long receiveAll(int fd, void *p, size_t length)
{
    while (length) {
        const long n = syscall(SYS_recvfrom, fd, p, length, MSG_WAITALL, NULL, NULL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 && errno == EFAULT ? -EFAULT : -ENODEV;
        p = (uint8_t *)p + n;
        length -= (size_t)n;
    }
    return 0;
}

/* How long the answer is read for without waiting, in ns: about the
 * display's own time for a call, after which a short call's answer is
 * there. */
#define ANSWER_SOON 15000

/* The answer's header, which for a call shorter on the wire than the
 * display's time for it comes within microseconds: read without waiting
 * for ANSWER_SOON, as a thread that sleeps wakes late, then waited for. */
static long receiveAnswer(int fd, void *p, size_t length)
{
    const int64_t until = i2ccall_now() + ANSWER_SOON;
    size_t got = 0;
    while (got < length) {
        const long n = syscall(SYS_recvfrom, fd, (uint8_t *)p + got, length - got, MSG_DONTWAIT, NULL, NULL);
        if (n > 0) {
            got += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            return n < 0 && errno == EFAULT ? -EFAULT : -ENODEV;
        if (i2ccall_now() >= until)
            break;
    }
    return receiveAll(fd, (uint8_t *)p + got, length - got);
}

static long flush(struct channel *ch)
{
    const long r = sendAll(ch->fd, ch->out, ch->used);
    ch->used = 0;
    return r;
}

static long put(struct channel *ch, const void *p, size_t length)
{
    if (ch->used + length > sizeof ch->out) {
        const long r = flush(ch);
        if (r != 0 || length > sizeof ch->out)
            return r != 0 ? r : sendAll(ch->fd, p, length);
    }
    memcpy(ch->out + ch->used, p, length);
    ch->used += length;
    return 0;
}

/* Bytes of the program's memory onto the channel: this process's straight
 * from where they are, the kernel checking that they can be read; another
 * program's through a small buffer. */
static long putFromProgram(struct channel *ch, pid_t pid, uintptr_t from, size_t length)
{
    if (!pid) {
        const long r = length ? flush(ch) : 0;
        return r != 0 ? r : sendAll(ch->fd, (const void *)from, length);
    }
    uint8_t chunk[256];
    for (size_t done = 0; done < length;) {
        const size_t n = length - done < sizeof chunk ? length - done : sizeof chunk;
        long r = i2ccall_peek(pid, chunk, from + done, n);
        if (r == 0)
            r = put(ch, chunk, n);
        if (r != 0)
            return r;
        done += n;
    }
    return 0;
}

/* The answer's bytes into the program's memory. */
static long getIntoProgram(struct channel *ch, pid_t pid, uintptr_t to, size_t length)
{
    if (!pid)
        return receiveAll(ch->fd, (void *)to, length);
    uint8_t chunk[256];
    for (size_t done = 0; done < length;) {
        const size_t n = length - done < sizeof chunk ? length - done : sizeof chunk;
        long r = receiveAll(ch->fd, chunk, n);
        if (r == 0)
            r = i2ccall_poke(pid, to + done, chunk, n);
        if (r != 0)
            return r;
        done += n;
    }
    return 0;
}

static struct i2ccall header(uint32_t kind, size_t length, const struct i2ccall_timeline *t)
{
    struct i2ccall c;
    memset(&c, 0, sizeof c);
    c.magic = I2CCALL_MAGIC;
    c.kind = kind;
    c.length = (uint32_t)length;
    if (t) {
        c.calledAt = t->calledAt;
        c.lag = t->lag;
    }
    return c;
}

/* Returns at DUE on the monotonic clock, or at once where that has come:
 * sleeps to just before it, then keeps reading the clock. A signal that
 * ends the sleep early only makes it read the clock sooner. */
static void waitUntil(int64_t due)
{
    for (int64_t now = i2ccall_now(); now < due; now = i2ccall_now())
        if (due - now > I2CCALL_AHEAD) {
            const int64_t wake = due - I2CCALL_AHEAD;
            const struct timespec at = {(time_t)(wake / 1000000000), (long)(wake % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL);     /* the C library's: its time_t */
        }
}

/* Sends what is gathered, then takes the answer's header back into C and
 * returns once the call's time has come; the process's timeline follows
 * it. */
static long answer(struct channel *ch, struct i2ccall *c, struct i2ccall_timeline *t)
{
    const uint32_t kind = c->kind;
    long r = flush(ch);
    if (r == 0)
        r = receiveAnswer(ch->fd, c, sizeof *c);
    if (r == 0 && (c->magic != I2CCALL_MAGIC || c->kind != kind))
        r = -ENODEV;
    if (r == 0 && t && c->end)
        t->end = c->end;
    if (r == 0)
        waitUntil(c->due);
    if (r == -ENODEV) {
        /* The channel went without an answer: the display has hung up the
         * file, or could not take the channel (it ran out of descriptors). */
        struct pollfd p = {ch->conn, 0, 0};
        if (syscall(SYS_ppoll, &p, 1UL, &(struct timespec){0, 0}, NULL, 0UL) == 0)
            r = -EAGAIN;
    }
    return r;
}

/* Ends the channel's part in the call: the transport's error, or the
 * call's result. A channel whose exchange ran to its end may carry the
 * next call where the client keeps it; any other is closed, the display
 * dropping what it holds of the call. */
static long finish(struct channel *ch, long transport, const struct i2ccall *c)
{
    if (keeper)
        keeper->give_back(ch->conn, ch->fd, transport == 0);
    else
        closeQuietly(ch->fd);
    return transport != 0 ? transport : (long)c->result;
}

/* ---- The calls */

long i2ccall_open(int conn, int flags, uint64_t inode)
{
    struct channel ch;
    long r = begin(conn, &ch);
    if (r != 0)
        return r;
    struct i2ccall c = header(I2CCALL_OPEN, 0, NULL);
    c.value = (uint64_t)(unsigned)flags;
    c.inode = inode;
    r = put(&ch, &c, sizeof c);
    if (r == 0)
        r = answer(&ch, &c, NULL);
    return finish(&ch, r, &c);
}

long i2ccall_new_file(const char *path, int flags)
{
    const int conn = i2ccall_connect(path, 1);
    /* A display that takes no connection now is out of descriptors: the
     * open fails as for want of the program's own. */
    if (conn < 0)
        return conn == -EAGAIN ? -EMFILE : conn;
    /* The display knows the file by the inode of the program's end. */
    struct statx mine;
    long r = syscall(SYS_statx, conn, "", AT_EMPTY_PATH, STATX_INO, &mine) == 0
                 ? i2ccall_open(conn, flags, mine.stx_ino)
                 : -EIO;
    if (r < 0) {
        syscall(SYS_close, conn);
        return r == -EAGAIN ? -EMFILE : r;
    }
    return conn;
}

/* read() or write(): one message of at most 8192 bytes; what a read
 * receives comes back as many bytes as the result says. */
static long transfer(int conn, pid_t pid, int writing, uintptr_t buffer, size_t count, struct i2ccall_timeline *t)
{
    if (count > I2CCALL_MAX_MESSAGE)
        count = I2CCALL_MAX_MESSAGE;
    struct channel ch;
    long r = begin(conn, &ch);
    if (r != 0)
        return r;
    struct i2ccall c = header(writing ? I2CCALL_WRITE : I2CCALL_READ, writing ? count : 0, t);
    c.value = count;
    r = put(&ch, &c, sizeof c);
    if (r == 0 && writing)
        r = putFromProgram(&ch, pid, buffer, count);
    if (r == 0)
        r = answer(&ch, &c, t);
    if (r == 0 && c.result > (long)count)
        r = -ENODEV;
    if (r == 0 && !writing && c.result > 0)
        r = getIntoProgram(&ch, pid, buffer, (size_t)c.result);
    return finish(&ch, r, &c);
}

long i2ccall_read(int conn, pid_t pid, uintptr_t buffer, size_t count, struct i2ccall_timeline *t)
{
    return transfer(conn, pid, 0, buffer, count, t);
}

long i2ccall_write(int conn, pid_t pid, uintptr_t buffer, size_t count, struct i2ccall_timeline *t)
{
    return transfer(conn, pid, 1, buffer, count, t);
}

long i2ccall_vector(int conn, pid_t pid, int writing, uintptr_t vectors, int count, struct i2ccall_timeline *t)
{
    /* The kernel reads the whole array and checks its lengths first. */
    if (count < 0 || count > I2CCALL_MAX_VECTORS)
        return -EINVAL;
    long total = 0;
    for (int i = 0; i < count; ++i) {
        struct iovec v;
        if (i2ccall_peek(pid, &v, vectors + (uintptr_t)i * sizeof v, sizeof v) != 0)
            return -EFAULT;
        if ((long)v.iov_len < 0)
            return -EINVAL;
        total = (long)v.iov_len > MAX_RW_COUNT - total ? MAX_RW_COUNT : total + (long)v.iov_len;
    }
    long done = 0;
    for (int i = 0; i < count && total > 0; ++i) {
        struct iovec v;
        if (i2ccall_peek(pid, &v, vectors + (uintptr_t)i * sizeof v, sizeof v) != 0)
            return done ? done : -EFAULT;
        const size_t length = (long)v.iov_len < total ? v.iov_len : (size_t)total;
        if (t) {
            /* The next vector follows at once: the lag as this one returns. */
            t->calledAt = i2ccall_now();
            if (t->end)
                t->lag = t->end - t->calledAt;
        }
        const long n = writing ? i2ccall_write(conn, pid, (uintptr_t)v.iov_base, length, t)
                               : i2ccall_read(conn, pid, (uintptr_t)v.iov_base, length, t);
        if (n < 0)
            return done ? done : n;
        done += n;
        total -= n;
        if ((size_t)n != length)
            break;
    }
    return done;
}

static long functionality(int conn, pid_t pid, uintptr_t arg, struct i2ccall_timeline *t)
{
    struct channel ch;
    long r = begin(conn, &ch);
    if (r != 0)
        return r;
    struct i2ccall c = header(I2CCALL_FUNCS, 0, t);
    r = put(&ch, &c, sizeof c);
    if (r == 0)
        r = answer(&ch, &c, t);
    if (r == 0 && c.result == 0) {
        const unsigned long funcs = (unsigned long)c.value;
        r = i2ccall_poke(pid, arg, &funcs, sizeof funcs);
    }
    return finish(&ch, r, &c);
}

static long smbus(int conn, pid_t pid, uintptr_t arg, struct i2ccall_timeline *t)
{
    struct i2c_smbus_ioctl_data a;
    if (i2ccall_peek(pid, &a, arg, sizeof a) != 0)
        return -EFAULT;
    long r = i2ccall_smbus_check(a.read_write, a.size);
    if (r != 0)
        return r;
    struct i2ccall_smbus s;
    memset(&s, 0, sizeof s);
    s.readWrite = a.read_write;
    s.command = a.command;
    s.size = a.size;
    const size_t dataSize = i2ccall_smbus_data_size(a.size);
    if (i2ccall_smbus_uses_data(a.read_write, a.size)) {
        if (!a.data)
            return -EINVAL;
        s.hasData = 1;
        if (i2ccall_smbus_copies_in(a.read_write, a.size)
            && i2ccall_peek(pid, s.data, (uintptr_t)a.data, dataSize) != 0)
            return -EFAULT;
    }
    struct channel ch;
    r = begin(conn, &ch);
    if (r != 0)
        return r;
    struct i2ccall c = header(I2CCALL_SMBUS, sizeof s, t);
    r = put(&ch, &c, sizeof c);
    if (r == 0)
        r = put(&ch, &s, sizeof s);
    if (r == 0)
        r = answer(&ch, &c, t);
    if (r == 0)
        r = receiveAll(ch.fd, &s, sizeof s);
    if (r == 0 && c.result == 0 && s.hasData && i2ccall_smbus_copies_out(a.read_write, a.size))
        r = i2ccall_poke(pid, (uintptr_t)a.data, s.data, dataSize);
    return finish(&ch, r, &c);
}

/* I2C_RDWR: the table, then each message's bytes in turn, checked as the
 * kernel checks them: its length, that its buffer can be read, then the
 * room of a message whose length the device sends. What the read messages
 * receive comes back the last first, as the kernel copies it out. */
static long combined(int conn, pid_t pid, uintptr_t arg, struct i2ccall_timeline *t)
{
    struct i2c_rdwr_ioctl_data a;
    struct i2c_msg msgs[I2CCALL_MAX_MESSAGES];
    struct i2ccall_message table[I2CCALL_MAX_MESSAGES];
    if (i2ccall_peek(pid, &a, arg, sizeof a) != 0)
        return -EFAULT;
    if (!a.msgs || a.nmsgs == 0 || a.nmsgs > I2CCALL_MAX_MESSAGES)
        return -EINVAL;
    const uint32_t count = a.nmsgs;
    if (i2ccall_peek(pid, msgs, (uintptr_t)a.msgs, count * sizeof *msgs) != 0)
        return -EFAULT;
    size_t body = count * sizeof *table;
    for (uint32_t i = 0; i < count; ++i) {
        table[i] = (struct i2ccall_message){msgs[i].addr, msgs[i].flags, msgs[i].len, 0};
        body += msgs[i].len;
    }
    struct channel ch;
    long r = begin(conn, &ch);
    if (r != 0)
        return r;
    struct i2ccall c = header(I2CCALL_RDWR, body, t);
    c.value = count;
    r = put(&ch, &c, sizeof c);
    if (r == 0)
        r = put(&ch, table, count * sizeof *table);
    for (uint32_t i = 0; i < count && r == 0; ++i) {
        uint8_t first = 0;
        if (msgs[i].len > I2CCALL_MAX_MESSAGE)
            r = -EINVAL;
        else
            r = putFromProgram(&ch, pid, (uintptr_t)msgs[i].buf, msgs[i].len);
        if (r == 0 && (msgs[i].flags & I2C_M_RECV_LEN) && msgs[i].len)
            r = i2ccall_peek(pid, &first, (uintptr_t)msgs[i].buf, 1);
        if (r == 0 && i2ccall_receives_length_without_room(msgs[i].flags, msgs[i].len, first))
            r = -EINVAL;
    }
    if (r == 0)
        r = answer(&ch, &c, t);
    for (uint32_t i = count; i-- > 0 && r == 0 && c.result >= 0;)
        if (msgs[i].flags & I2C_M_RD)
            r = getIntoProgram(&ch, pid, (uintptr_t)msgs[i].buf, msgs[i].len);
    return finish(&ch, r, &c);
}

long i2ccall_ioctl(int conn, pid_t pid, unsigned int request, uintptr_t arg, struct i2ccall_timeline *t)
{
    switch (i2cdev_request_kind(request)) {
    case I2CDEV_FUNCS:
        return functionality(conn, pid, arg, t);
    case I2CDEV_SMBUS:
        return smbus(conn, pid, arg, t);
    case I2CDEV_RDWR:
        return combined(conn, pid, arg, t);
    case I2CDEV_NUMBER: {
        /* The argument is a number: I2C_SLAVE, I2C_PEC and the like. */
        struct channel ch;
        long r = begin(conn, &ch);
        if (r != 0)
            return r;
        struct i2ccall c = header(I2CCALL_CONTROL, 0, t);
        c.request = request;
        c.value = arg;
        r = put(&ch, &c, sizeof c);
        if (r == 0)
            r = answer(&ch, &c, t);
        return finish(&ch, r, &c);
    }
    default:
        /* No request of i2c-dev's, which refuses it without a transfer. */
        return -ENOTTY;
    }
}
