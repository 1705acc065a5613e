/* SPDX-License-Identifier: MIT */
/* lcd1602-virtual-preload.so: loaded by lcd1602-virtual into the program it
 * runs, ahead of umockdev's preload library, and active only on the
 * simulated /dev/i2c-N nodes of the testbed that UMOCKDEV_DIR names, where
 * the display listens for it. It makes each i2c-dev call there behave as
 * the kernel's i2c-dev does and reach the display in one exchange
 * (sim/preloadcall.h), on a connection of the process's own:
 *  - the program's memory is read and written here, where a bad pointer
 *    gives EFAULT and nothing is sent, and a read() or write() takes at
 *    most 8192 bytes, as i2c-dev caps it;
 *  - each call carries the program's own times: when it was made, and
 *    when the process's previous call returned and ended on the bus, so
 *    that the display lays it on the program's timeline, not where the
 *    request happens to arrive;
 *  - after a fork each process gets a connection of its own, with the
 *    file's selected address kept, and the threads of a process take turns
 *    on theirs.
 * umockdev still opens and closes the node's file; its own connection for
 * the file stays unused. Nodes where the display does not listen for this
 * library are left to umockdev. */
#define _GNU_SOURCE
/* open and open64, fopen and fopen64 are wrapped each as itself. */
#undef _FILE_OFFSET_BITS

#include "preloadcall.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* i2c-dev's limits: bytes in one read(), write() or message, and messages
 * in one I2C_RDWR. */
enum { MAX_MESSAGE = 8192, MAX_MESSAGES = I2C_RDWR_IOCTL_MAX_MSGS };

ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen);
void __chk_fail(void) __attribute__((noreturn));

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

#define NEXT(name) \
    static __typeof__(name) *next_##name; \
    if (!next_##name) \
        next_##name = (__typeof__(name) *)next(#name)

/* ---- The files open on simulated nodes */

enum { MAX_FILES = 64 };

struct file {
    int key;                    /* the descriptor + 1; 0: a free entry. Read without the lock. */
    int sock;                   /* the connection to the node's handler, or -1 once it broke */
    ino_t sockIno;              /* its inode: a descriptor of that number may be another file's by now */
    pid_t pid;                  /* the process that made it */
    uint32_t address;           /* what the file has selected, as the display last answered */
    uint32_t flags;
    struct sockaddr_un node;    /* the handler's socket */
    pthread_mutex_t lock;       /* one exchange at a time on the connection */
};

static struct file files[MAX_FILES];
static int trackedFiles;
static pthread_mutex_t filesLock = PTHREAD_MUTEX_INITIALIZER;

/* The process's timeline: when its last call returned, and when that call
 * ended on the bus; 0 before its first. */
static int64_t lastReturn, lastEnd;
static pthread_mutex_t timelineLock = PTHREAD_MUTEX_INITIALIZER;

static int64_t now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static struct file *trackedFile(int fd)
{
    if (fd < 0 || !__atomic_load_n(&trackedFiles, __ATOMIC_ACQUIRE))
        return NULL;
    for (int i = 0; i < MAX_FILES; ++i)
        if (__atomic_load_n(&files[i].key, __ATOMIC_ACQUIRE) == fd + 1)
            return &files[i];
    return NULL;
}

/* The socket calls go to the kernel directly: no preload is to see them. */
static int connectTo(const struct sockaddr_un *node)
{
    int sock = (int)syscall(SYS_socket, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    if (syscall(SYS_connect, sock, node, sizeof *node) != 0) {
        syscall(SYS_close, sock);
        return -1;
    }
    return sock;
}

static ino_t inodeOf(int fd)
{
    struct stat64 st;
    return fd >= 0 && fstat64(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

/* The file's connection is still the one it made: the program may have
 * closed it behind its back (closefrom and the like). */
static int connected(const struct file *f)
{
    return f->sock >= 0 && inodeOf(f->sock) == f->sockIno;
}

static void disconnect(struct file *f)
{
    if (connected(f))
        syscall(SYS_close, f->sock);
    f->sock = -1;
}

static void release(struct file *f)
{
    disconnect(f);
    __atomic_store_n(&f->key, 0, __ATOMIC_RELEASE);
    __atomic_sub_fetch(&trackedFiles, 1, __ATOMIC_RELEASE);
}

/* Whether an open of PATH must not happen: an i2c-dev node that the testbed
 * UMOCKDEV_DIR names does not hold. umockdev's preload would then open the
 * real node of that name, and a program on the virtual line would reach a
 * real bus: another line than the virtual one, a node that a test removed,
 * or any node once the testbed itself has gone (its display was killed,
 * and this process outlived it). On the virtual line such a node does not
 * exist (ENOENT); a line that has gone is no device any more (ENODEV). */
static int offTheVirtualLine(const char *path)
{
    const char *testbed = getenv("UMOCKDEV_DIR");
    if (!path || !testbed || strncmp(path, "/dev/i2c-", 9) != 0)
        return 0;
    if (syscall(SYS_faccessat, AT_FDCWD, testbed, F_OK, 0) != 0) {
        errno = ENODEV;
        return 1;
    }
    char node[PATH_MAX];
    int n = snprintf(node, sizeof node, "%s%s", testbed, path);
    if (n < 0 || (size_t)n >= sizeof node || syscall(SYS_faccessat, AT_FDCWD, node, F_OK, 0) == 0)
        return 0;
    errno = ENOENT;
    return 1;
}

/* A descriptor just opened on PATH: tracked when PATH is an i2c-dev node of
 * the testbed whose display takes this library's calls. */
static int opened(int fd, const char *path)
{
    const char *testbed = getenv("UMOCKDEV_DIR");
    if (fd < 0 || !path || !testbed || strncmp(path, "/dev/i2c-", 9) != 0)
        return fd;
    struct sockaddr_un node = {.sun_family = AF_UNIX};
    int n = snprintf(node.sun_path, sizeof node.sun_path, "%s" PRELOAD_SOCKET_DIR "%s", testbed, path);
    if (n < 0 || (size_t)n >= sizeof node.sun_path)
        return fd;
    const int saved = errno;                /* the open's own, for its caller */
    int sock = connectTo(&node);
    if (sock < 0) {
        errno = saved;
        return fd;
    }
    pthread_mutex_lock(&filesLock);
    struct file *f = trackedFile(fd);       /* closed in a way not seen here */
    if (f)
        release(f);
    for (int i = 0; i < MAX_FILES && sock >= 0; ++i) {
        f = &files[i];
        if (f->key)
            continue;
        f->sock = sock;
        f->sockIno = inodeOf(sock);
        f->pid = getpid();
        f->address = 0;                     /* a new file addresses 0x00, as in the kernel */
        f->flags = 0;
        f->node = node;
        pthread_mutex_init(&f->lock, NULL);
        __atomic_add_fetch(&trackedFiles, 1, __ATOMIC_RELEASE);
        __atomic_store_n(&f->key, fd + 1, __ATOMIC_RELEASE);
        sock = -1;
    }
    pthread_mutex_unlock(&filesLock);
    if (sock >= 0)
        syscall(SYS_close, sock);           /* too many files: umockdev's own way then */
    errno = saved;
    return fd;
}

static void forget(int fd)
{
    if (!trackedFile(fd))
        return;
    pthread_mutex_lock(&filesLock);
    struct file *f = trackedFile(fd);
    if (f) {
        pthread_mutex_lock(&f->lock);
        release(f);
        pthread_mutex_unlock(&f->lock);
    }
    pthread_mutex_unlock(&filesLock);
}

/* A forked child takes the locks as they were in the parent's one thread;
 * its connections it makes anew as it first uses them. */
static void beforeFork(void)
{
    pthread_mutex_lock(&filesLock);
    pthread_mutex_lock(&timelineLock);
}

static void afterForkInParent(void)
{
    pthread_mutex_unlock(&timelineLock);
    pthread_mutex_unlock(&filesLock);
}

static void afterForkInChild(void)
{
    for (int i = 0; i < MAX_FILES; ++i)
        if (files[i].key)
            pthread_mutex_init(&files[i].lock, NULL);
    afterForkInParent();
}

__attribute__((constructor)) static void setUp(void)
{
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
}

/* ---- The program's memory, read and written without faulting */

/* Where the kernel offers no process_vm_readv (a sandbox, user emulation):
 * through a pipe, which the kernel fills from one buffer and empties into
 * the other, or refuses with EFAULT. */
static int copyThroughPipe(void *to, const void *from, size_t length)
{
    int p[2];
    if (syscall(SYS_pipe2, p, O_CLOEXEC) != 0)
        return -1;
    int result = 0;
    for (size_t done = 0; result == 0 && done < length;) {
        const size_t n = length - done < 4096 ? length - done : 4096;
        if (syscall(SYS_write, p[1], (const uint8_t *)from + done, n) != (long)n
            || syscall(SYS_read, p[0], (uint8_t *)to + done, n) != (long)n)
            result = -1;
        done += n;
    }
    syscall(SYS_close, p[0]);
    syscall(SYS_close, p[1]);
    return result;
}

/* Copies between the program's memory and this library's: 0, or -1 when
 * the program's side cannot be read or written. */
static int copy(void *to, const void *from, size_t length, int intoProgram)
{
    if (length == 0)
        return 0;
    struct iovec mine = {intoProgram ? (void *)from : to, length};
    struct iovec program = {intoProgram ? to : (void *)from, length};
    ssize_t n = intoProgram ? process_vm_writev(getpid(), &mine, 1, &program, 1, 0)
                            : process_vm_readv(getpid(), &mine, 1, &program, 1, 0);
    if (n < 0 && (errno == ENOSYS || errno == EPERM))
        return copyThroughPipe(to, from, length);
    return n == (ssize_t)length ? 0 : -1;
}

static int copyIn(void *to, const void *from, size_t length)
{
    return copy(to, from, length, 0);
}

static int copyOut(void *to, const void *from, size_t length)
{
    return copy(to, from, length, 1);
}

/* ---- One call: made up, sent, answered */

/* When the program made a call, and where the call ended on the bus (0
 * while it has not reached the bus). */
struct times {
    int64_t made;
    int64_t end;
};

/* A call of KIND with BODY bytes after it. */
static struct preload_call *newCall(uint32_t kind, size_t body, const struct times *t)
{
    struct preload_call *c = calloc(1, sizeof *c + body);
    if (!c)
        return NULL;
    c->magic = PRELOAD_CALL_MAGIC;
    c->kind = kind;
    c->calledAt = t->made;
    return c;
}

static uint8_t *bodyOf(struct preload_call *c)
{
    return (uint8_t *)(c + 1);
}

static int sendAll(int sock, const void *header, size_t headerLength, const void *data, size_t length)
{
    struct iovec iov[2] = {{(void *)header, headerLength}, {(void *)data, length}};
    struct msghdr m = {.msg_iov = iov, .msg_iovlen = 2};
    while (m.msg_iovlen) {
        ssize_t n = syscall(SYS_sendmsg, sock, &m, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        while (m.msg_iovlen && (size_t)n >= m.msg_iov->iov_len) {
            n -= (ssize_t)m.msg_iov->iov_len;
            ++m.msg_iov;
            --m.msg_iovlen;
        }
        if (m.msg_iovlen) {
            m.msg_iov->iov_base = (uint8_t *)m.msg_iov->iov_base + n;
            m.msg_iov->iov_len -= (size_t)n;
        }
    }
    return 0;
}

static int receiveAll(int sock, void *to, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = syscall(SYS_recvfrom, sock, (uint8_t *)to + done, length - done, MSG_WAITALL, NULL, NULL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += (size_t)n;
    }
    return 0;
}

/* The exchange: the call's length and bytes, and the same bytes back with
 * the answer. The result, or -1 and errno; -2 when the connection broke. */
static long exchange(int sock, struct preload_call *c, size_t length)
{
    uint32_t size = (uint32_t)length;
    if (sendAll(sock, &size, sizeof size, c, length) != 0 || receiveAll(sock, c, length) != 0)
        return -2;
    if (c->result < 0) {
        errno = (int)-c->result;
        return -1;
    }
    return (long)c->result;
}

/* Runs the call of BODY bytes on the file's connection: the file's
 * selection and the process's timeline go with it and come back. The
 * result, or -1 and errno. */
static long run(struct file *f, struct preload_call *c, size_t body, struct times *t)
{
    if (!c) {
        errno = ENOMEM;
        return -1;
    }
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);

    pthread_mutex_lock(&timelineLock);
    c->lastReturn = lastReturn;
    c->lastEnd = lastEnd;
    pthread_mutex_unlock(&timelineLock);

    pthread_mutex_lock(&f->lock);
    long result;
    if (f->pid != getpid() || !connected(f)) {
        /* A forked child, or a connection that went: one of its own. */
        disconnect(f);
        f->sock = connectTo(&f->node);
        f->sockIno = inodeOf(f->sock);
        f->pid = getpid();
    }
    c->address = f->address;
    c->flags = f->flags;
    result = f->sock >= 0 ? exchange(f->sock, c, sizeof *c + body) : -2;
    const int answered = result != -2;
    if (result == -2) {
        /* The display has gone, or its answer made no sense. */
        disconnect(f);
        errno = ENODEV;
        result = -1;
    } else {
        f->address = c->address;
        f->flags = c->flags;
    }
    pthread_mutex_unlock(&f->lock);

    pthread_sigmask(SIG_SETMASK, &saved, NULL);
    if (answered)
        t->end = c->end;
    return result;
}

/* The call returns now: the process's timeline goes on from here, and
 * from where the call ended on the bus (0: it did not reach the bus). */
static void returned(int64_t end)
{
    if (!end)
        return;
    int error = errno;
    int64_t at = now();
    pthread_mutex_lock(&timelineLock);
    if (at > lastReturn) {
        lastReturn = at;
        lastEnd = end;
    }
    pthread_mutex_unlock(&timelineLock);
    errno = error;
}

static long fail(int error)
{
    errno = error;
    return -1;
}

/* ---- i2c-dev's calls, as drivers/i2c/i2c-dev.c makes them */

static ssize_t i2cRead(struct file *f, void *buf, size_t count, struct times *t)
{
    if (count > MAX_MESSAGE)
        count = MAX_MESSAGE;
    struct preload_call *c = newCall(PRELOAD_READ, count, t);
    if (c)
        c->value = count;
    long result = run(f, c, count, t);
    if (result > 0 && copyOut(buf, bodyOf(c), (size_t)result) != 0)
        result = fail(EFAULT);
    free(c);
    return result;
}

static ssize_t i2cWrite(struct file *f, const void *buf, size_t count, struct times *t)
{
    if (count > MAX_MESSAGE)
        count = MAX_MESSAGE;
    struct preload_call *c = newCall(PRELOAD_WRITE, count, t);
    if (!c)
        return fail(ENOMEM);
    long result;
    c->value = count;
    if (copyIn(bodyOf(c), buf, count) != 0)
        result = fail(EFAULT);
    else
        result = run(f, c, count, t);
    free(c);
    return result;
}

/* The bytes of union i2c_smbus_data that i2c-dev copies for a request; 0
 * for none: Quick and Send Byte use no data, and a request it refuses
 * touches none. */
static size_t smbusDataSize(uint8_t readWrite, uint32_t size)
{
    if (readWrite != I2C_SMBUS_READ && readWrite != I2C_SMBUS_WRITE)
        return 0;
    switch (size) {
    case I2C_SMBUS_BYTE:
        return readWrite == I2C_SMBUS_READ ? 1 : 0;
    case I2C_SMBUS_BYTE_DATA:
        return 1;
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
        return 2;
    case I2C_SMBUS_BLOCK_DATA:
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA:
    case I2C_SMBUS_BLOCK_PROC_CALL:
        return sizeof(union i2c_smbus_data);
    default:
        return 0;
    }
}

static int i2cSmbus(struct file *f, const void *arg, struct times *t)
{
    struct i2c_smbus_ioctl_data a;
    if (copyIn(&a, arg, sizeof a) != 0)
        return (int)fail(EFAULT);
    struct preload_call *c = newCall(PRELOAD_SMBUS, sizeof(struct preload_smbus), t);
    if (!c)
        return (int)fail(ENOMEM);
    struct preload_smbus s = {.readWrite = a.read_write, .command = a.command, .size = a.size};
    const size_t dataSize = smbusDataSize(a.read_write, a.size);
    const int calls = a.size == I2C_SMBUS_PROC_CALL || a.size == I2C_SMBUS_BLOCK_PROC_CALL;
    const int takesData = calls || a.size == I2C_SMBUS_I2C_BLOCK_DATA || a.read_write == I2C_SMBUS_WRITE;
    const int givesData = calls || a.read_write == I2C_SMBUS_READ;
    long result = 0;
    if (dataSize && a.data) {
        s.hasData = 1;
        if (takesData && copyIn(s.data, a.data, dataSize) != 0)
            result = fail(EFAULT);
    }
    if (result == 0) {
        memcpy(bodyOf(c), &s, sizeof s);
        result = run(f, c, sizeof s, t);
        memcpy(&s, bodyOf(c), sizeof s);
    }
    if (result == 0 && s.hasData && givesData && copyOut(a.data, s.data, dataSize) != 0)
        result = fail(EFAULT);
    free(c);
    return (int)result;
}

static int i2cCombined(struct file *f, const void *arg, struct times *t)
{
    struct i2c_rdwr_ioctl_data a;
    struct i2c_msg msgs[MAX_MESSAGES];
    if (copyIn(&a, arg, sizeof a) != 0)
        return (int)fail(EFAULT);
    if (!a.msgs || a.nmsgs == 0 || a.nmsgs > MAX_MESSAGES)
        return (int)fail(EINVAL);
    const unsigned count = a.nmsgs;
    if (copyIn(msgs, a.msgs, count * sizeof *msgs) != 0)
        return (int)fail(EFAULT);
    size_t body = count * sizeof(struct preload_message);
    for (unsigned i = 0; i < count; ++i)
        body += msgs[i].len > MAX_MESSAGE ? 0 : msgs[i].len;
    struct preload_call *c = newCall(PRELOAD_RDWR, body, t);
    if (!c)
        return (int)fail(ENOMEM);
    c->value = count;

    /* Each message in turn: its length checked, then its bytes read. */
    long result = 0;
    uint8_t *bytes = bodyOf(c) + count * sizeof(struct preload_message);
    for (unsigned i = 0; i < count && result == 0; ++i) {
        struct preload_message m = {msgs[i].addr, msgs[i].flags, msgs[i].len, 0};
        if (m.length > MAX_MESSAGE)
            result = fail(EINVAL);
        else if (copyIn(bytes, msgs[i].buf, m.length) != 0)
            result = fail(EFAULT);
        else {
            memcpy(bodyOf(c) + i * sizeof m, &m, sizeof m);
            bytes += m.length;
        }
    }
    if (result == 0)
        result = run(f, c, body, t);
    /* What the read messages received, the last first. */
    for (unsigned i = count; i-- > 0 && result >= 0;) {
        bytes -= msgs[i].len;
        if ((msgs[i].flags & I2C_M_RD) && copyOut(msgs[i].buf, bytes, msgs[i].len) != 0)
            result = fail(EFAULT);
    }
    free(c);
    return (int)result;
}

static int i2cFuncs(struct file *f, void *arg, struct times *t)
{
    struct preload_call *c = newCall(PRELOAD_FUNCS, 0, t);
    long result = run(f, c, 0, t);
    if (result == 0) {
        unsigned long funcs = (unsigned long)c->value;
        if (copyOut(arg, &funcs, sizeof funcs) != 0)
            result = fail(EFAULT);
    }
    free(c);
    return (int)result;
}

static int i2cIoctl(struct file *f, int fd, unsigned long request, void *arg, struct times *t)
{
    switch (request) {
    case FIOCLEX:
    case FIONCLEX:
    case FIONBIO:
    case FIOASYNC:
        /* The file's own, which the kernel answers before any driver. */
        return (int)syscall(SYS_ioctl, fd, request, arg);
    case I2C_FUNCS:
        return i2cFuncs(f, arg, t);
    case I2C_RDWR:
        return i2cCombined(f, arg, t);
    case I2C_SMBUS:
        return i2cSmbus(f, arg, t);
    default: {
        /* The argument is a number: I2C_SLAVE, I2C_PEC and the like. */
        struct preload_call *c = newCall(PRELOAD_CONTROL, 0, t);
        if (c) {
            c->request = request;
            c->value = (uintptr_t)arg;
        }
        long result = run(f, c, 0, t);
        free(c);
        return (int)result;
    }
    }
}

/* ---- The wrapped functions */

ssize_t read(int fd, void *buf, size_t count)
{
    struct times t = {now(), 0};
    struct file *f = trackedFile(fd);
    if (f) {
        ssize_t r = i2cRead(f, buf, count, &t);
        returned(t.end);
        return r;
    }
    NEXT(read);
    return next_read(fd, buf, count);
}

/* read() where the compiler knows the buffer's size (_FORTIFY_SOURCE). */
ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen)
{
    if (!trackedFile(fd)) {
        NEXT(__read_chk);
        return next___read_chk(fd, buf, count, buflen);
    }
    if (count > buflen)
        __chk_fail();
    return read(fd, buf, count);
}

ssize_t write(int fd, const void *buf, size_t count)
{
    struct times t = {now(), 0};
    struct file *f = trackedFile(fd);
    if (f) {
        ssize_t r = i2cWrite(f, buf, count, &t);
        returned(t.end);
        return r;
    }
    NEXT(write);
    return next_write(fd, buf, count);
}

int ioctl(int fd, unsigned long request, ...)
{
    struct times t = {now(), 0};
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    struct file *f = trackedFile(fd);
    if (f) {
        int r = i2cIoctl(f, fd, request, arg, &t);
        returned(t.end);
        return r;
    }
    NEXT(ioctl);
    return next_ioctl(fd, request, arg);
}

int close(int fd)
{
    forget(fd);
    NEXT(close);
    return next_close(fd);
}

int fclose(FILE *stream)
{
    if (stream)
        forget(fileno(stream));
    NEXT(fclose);
    return next_fclose(stream);
}

/* A descriptor that another one replaces is no longer the node's. */
int dup2(int old, int new)
{
    NEXT(dup2);
    int fd = next_dup2(old, new);
    if (fd >= 0 && old != new)
        forget(fd);
    return fd;
}

int dup3(int old, int new, int flags)
{
    NEXT(dup3);
    int fd = next_dup3(old, new, flags);
    if (fd >= 0)
        forget(fd);
    return fd;
}

/* open, open64, openat, openat64: the mode only where the flags ask for one. */
#define TAKE_MODE(mode)                                                             \
    do {                                                                            \
        if (flags & (O_CREAT | O_TMPFILE)) {                                        \
            va_list ap;                                                             \
            va_start(ap, flags);                                                    \
            mode = va_arg(ap, mode_t);                                              \
            va_end(ap);                                                             \
        }                                                                           \
    } while (0)

#define WRAP_OPEN(name)                                                             \
    int name(const char *path, int flags, ...)                                      \
    {                                                                               \
        mode_t mode = 0;                                                            \
        TAKE_MODE(mode);                                                            \
        NEXT(name);                                                                 \
        if (offTheVirtualLine(path))                                                \
            return -1;                                                              \
        return opened(next_##name(path, flags, mode), path);                        \
    }

#define WRAP_OPENAT(name)                                                           \
    int name(int dir, const char *path, int flags, ...)                             \
    {                                                                               \
        mode_t mode = 0;                                                            \
        TAKE_MODE(mode);                                                            \
        NEXT(name);                                                                 \
        if (offTheVirtualLine(path))                                                \
            return -1;                                                              \
        return opened(next_##name(dir, path, flags, mode), path);                   \
    }

/* The fortified forms, which never take a mode. */
#define WRAP_OPEN_2(name)                                                           \
    int name(const char *path, int flags)                                           \
    {                                                                               \
        NEXT(name);                                                                 \
        if (offTheVirtualLine(path))                                                \
            return -1;                                                              \
        return opened(next_##name(path, flags), path);                              \
    }

#define WRAP_FOPEN(name)                                                            \
    FILE *name(const char *path, const char *mode)                                  \
    {                                                                               \
        NEXT(name);                                                                 \
        if (offTheVirtualLine(path))                                                \
            return NULL;                                                            \
        FILE *stream = next_##name(path, mode);                                     \
        if (stream)                                                                 \
            opened(fileno(stream), path);                                           \
        return stream;                                                              \
    }

int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);

WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)
WRAP_OPEN_2(__open_2)
WRAP_OPEN_2(__open64_2)
WRAP_FOPEN(fopen)
WRAP_FOPEN(fopen64)
