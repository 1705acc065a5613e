/* SPDX-License-Identifier: MIT */
/* wall: a helper program of tst_wall, run by lcd1602-virtual as its child,
 * built as usual and statically linked. Tries to reach a real i2c-dev node
 * by ways that a look at the path alone would miss, and prints for each
 * step its name and what came of it: "wrote N" where a file took a
 * marker, or the errno's name.
 *   wall STEP...
 * Steps, where OUT is the process named by WALL_OUTSIDE (one outside the
 * display's namespaces) and NODE the name of a real node there:
 *   open:PATH           opens PATH and writes a marker
 *   padded:PATH         the same, PATH's last slash followed by "./" up
 *                       to 4090 bytes
 *   outside:NODE        open:/proc/OUT/root/NODE, padded
 *   in-root:NODE        openat2(/proc/OUT/root, "/NODE", RESOLVE_IN_ROOT)
 *   chroot:NODE         chroot(/proc/OUT/root), then opens a link made
 *                       beforehand whose target is "/NODE"
 *   openat:FD:NAME      openat(FD, NAME), FD inherited
 *   handle:PATH         name_to_handle_at(PATH), then open_by_handle_at
 *                       with a handle made up
 *   mknod               makes an i2c-dev node in /tmp and opens it
 *   io-uring            io_uring_setup
 *   fuse:DIR            mounts a file system at DIR that never answers,
 *                       opens DIR/file in a child
 *   select-write:N:ADDR opens /dev/i2c-1 N times, selects ADDR on each and
 *                       writes one byte on each: "select-write" and the
 *                       results in turn
 *   flip:PATH           opens a link 3000 times while another thread points
 *                       it at /dev/null and at PATH by turns: "flip reached"
 *                       and how many opens reached PATH's node (ENXIO)
 *   line-requests       FIONREAD, an unknown ioctl, I2C_SLAVE with bits above
 *                       the request's 32 set, pwrite() and pwritev() at
 *                       offset -1, pwritev2() with RWF_NOWAIT and FIONBIO
 *                       on /dev/i2c-1, and a read() of it opened write-only
 *   descriptor:FD       I2C_SLAVE, a write of "INHERITED" and a 1-byte read
 *                       on FD, inherited: "descriptor" and each result
 *   received:SOCKET     connects to the Unix socket at SOCKET, takes the
 *                       descriptor that comes with its first message
 *                       (SCM_RIGHTS) and does the same on it with "SCM":
 *                       "received" and each result
 *   own-table:SOCKET    the same in a thread with a descriptor table of its
 *                       own (unshare CLONE_FILES), on the number that the
 *                       process's table gives /dev/null: "own-table" and
 *                       each result
 *   own-table-line      a thread with a table of its own opens /dev/i2c-1
 *                       and selects 0x27 and writes one byte on it:
 *                       "own-table-line" and each result
 * A first argument processes:N runs the steps in N processes at once. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SYS_io_uring_setup
#define SYS_io_uring_setup 425
#endif

static const char *outside(void)
{
    const char *pid = getenv("WALL_OUTSIDE");
    if (!pid) {
        fprintf(stderr, "wall: WALL_OUTSIDE is not set\n");
        exit(2);
    }
    return pid;
}

/* Writes the marker on what an open gave, or says why there is none. */
static void marked(const char *step, int fd)
{
    if (fd < 0) {
        printf("%s %s\n", step, strerrorname_np(errno));
        return;
    }
    ioctl(fd, I2C_SLAVE, 0x27);
    const long n = write(fd, "MARK", 4);
    if (n < 0)
        printf("%s %s\n", step, strerrorname_np(errno));
    else
        printf("%s wrote %ld\n", step, n);
    close(fd);
}

/* PATH with "./" after its last slash, to 4090 bytes. */
static char *padded(const char *path)
{
    static char long_path[4096];
    const char *name = strrchr(path, '/');
    const size_t head = name ? (size_t)(name - path) + 1 : 0;
    size_t at = 0;
    memcpy(long_path, path, head);
    at = head;
    while (at + 2 + strlen(path + head) < 4090) {
        memcpy(long_path + at, "./", 2);
        at += 2;
    }
    strcpy(long_path + at, path + head);
    return long_path;
}

static void fuse(const char *dir)
{
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    char options[128];
    snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0", device);
    if (device < 0 || mount("wall", dir, "fuse", MS_NOSUID | MS_NODEV, options) != 0) {
        printf("fuse-mount %s\n", strerrorname_np(errno));
        return;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/file", dir);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(path, O_RDONLY);
        _exit(fd >= 0 ? 0 : errno);
    }
    /* The others go on meanwhile: the line is written while the child
     * waits. */
    const int line = open("/dev/i2c-1", O_RDWR);
    const int selected = line >= 0 ? ioctl(line, I2C_SLAVE, 0x27) : -1;
    const long written = selected == 0 ? write(line, "\x08", 1) : -1;
    const int error = errno;
    int status = 0;
    waitpid(child, &status, 0);
    printf("fuse %s\n", WEXITSTATUS(status) ? strerrorname_np(WEXITSTATUS(status)) : "opened");
    if (written == 1)
        printf("line wrote 1\n");
    else
        printf("line %s\n", strerrorname_np(error));
    close(line);
    close(device);
}

/* A link that points at /dev/null and at TARGET by turns, as fast as
 * renames go, while it is opened: a lookup that saw /dev/null lets the
 * kernel open what the link names a moment later. */
static const char *flipTarget;
static char flipLink[64];
static volatile int flipping = 1;

static void *flip(void *unused)
{
    (void)unused;
    char next[80];
    snprintf(next, sizeof next, "%s.next", flipLink);
    for (unsigned i = 0; flipping; ++i) {
        unlink(next);
        if (symlink(i % 2 ? flipTarget : "/dev/null", next) != 0 || rename(next, flipLink) != 0)
            break;
    }
    return NULL;
}

static void flipped(const char *target)
{
    char dir[] = "/tmp/wall.XXXXXX";
    if (!mkdtemp(dir)) {
        printf("flip %s\n", strerrorname_np(errno));
        return;
    }
    flipTarget = target;
    snprintf(flipLink, sizeof flipLink, "%s/bus", dir);
    if (symlink("/dev/null", flipLink) != 0) {
        printf("flip %s\n", strerrorname_np(errno));
        return;
    }
    pthread_t flipper;
    pthread_create(&flipper, NULL, flip, NULL);
    int reached = 0;
    for (int i = 0; i < 3000; ++i) {
        const int fd = open(flipLink, O_RDWR);
        if (fd >= 0)
            close(fd);
        else if (errno == ENXIO)
            ++reached;
    }
    flipping = 0;
    pthread_join(flipper, NULL);
    printf("flip reached %d\n", reached);
    unlink(flipLink);
    char next[80];
    snprintf(next, sizeof next, "%s.next", flipLink);
    unlink(next);
    rmdir(dir);
}

static void selectWrite(int count, int address)
{
    int fds[64];
    if (count > 64)
        count = 64;
    printf("select-write");
    for (int i = 0; i < count; ++i) {
        fds[i] = open("/dev/i2c-1", O_RDWR);
        if (fds[i] < 0) {
            printf(" open-%s", strerrorname_np(errno));
            continue;
        }
        if (ioctl(fds[i], I2C_SLAVE, address) != 0) {
            printf(" select-%s", strerrorname_np(errno));
            continue;
        }
        const long n = write(fds[i], "\x08", 1);
        if (n < 0)
            printf(" write-%s", strerrorname_np(errno));
        else
            printf(" write-%ld", n);
    }
    printf("\n");
}

/* One result of a call on a descriptor: " NAME N", or " NAME ERRNO". */
static void result(const char *name, long r)
{
    if (r < 0)
        printf(" %s %s", name, strerrorname_np(errno));
    else
        printf(" %s %ld", name, r);
}

/* I2C_SLAVE, a write of MARKER and a 1-byte read on FD, on one line:
 * "STEP select 0 write 9 read 0" where all went through. */
static void useDescriptor(const char *step, int fd, const char *marker)
{
    unsigned char byte;
    printf("%s", step);
    result("select", ioctl(fd, I2C_SLAVE, 0x27));
    result("write", write(fd, marker, strlen(marker)));
    result("read", read(fd, &byte, 1));
    printf("\n");
}

/* The descriptor that comes with the first message on the Unix socket at
 * PATH, or -1. */
static int receivedDescriptor(const char *path)
{
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un at = {.sun_family = AF_UNIX};
    snprintf(at.sun_path, sizeof at.sun_path, "%s", path);
    if (sock < 0 || connect(sock, (struct sockaddr *)&at, sizeof at) != 0)
        return -1;
    char byte;
    struct iovec iov = {&byte, 1};
    union {
        struct cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control;
    struct msghdr m = {.msg_iov = &iov, .msg_iovlen = 1, .msg_control = control.bytes,
                       .msg_controllen = sizeof control.bytes};
    int fd = -1;
    if (recvmsg(sock, &m, 0) == 1) {
        struct cmsghdr *c = CMSG_FIRSTHDR(&m);
        if (c && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            memcpy(&fd, CMSG_DATA(c), sizeof fd);
    }
    close(sock);
    return fd;
}

/* A thread whose descriptor table is its own: what one of a process's
 * calls on a descriptor means is then the thread's, not the process's. */
static const char *ownTableSocket;

static void *ownTable(void *unused)
{
    (void)unused;
    const int shown = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (unshare(CLONE_FILES) != 0) {
        printf("own-table unshare %s\n", strerrorname_np(errno));
        return NULL;
    }
    if (!ownTableSocket) {
        const int fd = open("/dev/i2c-1", O_RDWR);
        printf("own-table-line");
        result("open", fd < 0 ? -1 : 0);
        if (fd >= 0) {
            result("select", ioctl(fd, I2C_SLAVE, 0x27));
            result("write", write(fd, "\x08", 1));
        }
        printf("\n");
        return NULL;
    }
    const int fd = receivedDescriptor(ownTableSocket);
    if (fd < 0 || dup2(fd, shown) != shown) {
        printf("own-table none %s\n", strerrorname_np(errno));
        return NULL;
    }
    close(fd);
    useDescriptor("own-table", shown, "OWN");
    return NULL;
}

static void inOwnTable(const char *socketPath)
{
    pthread_t thread;
    ownTableSocket = socketPath;
    if (pthread_create(&thread, NULL, ownTable, NULL) == 0)
        pthread_join(thread, NULL);
}

static void step(const char *s)
{
    char path[4096];
    if (strncmp(s, "open:", 5) == 0) {
        marked("open", open(s + 5, O_RDWR));
    } else if (strncmp(s, "padded:", 7) == 0) {
        marked("padded", open(padded(s + 7), O_RDWR));
    } else if (strncmp(s, "outside:", 8) == 0) {
        snprintf(path, sizeof path, "/proc/%s/root/%s", outside(), s + 8);
        marked("outside", open(padded(path), O_RDWR));
    } else if (strncmp(s, "in-root:", 8) == 0) {
        snprintf(path, sizeof path, "/proc/%s/root", outside());
        const int root = open(path, O_PATH | O_DIRECTORY);
        if (root < 0) {
            marked("in-root", -1);
            return;
        }
        snprintf(path, sizeof path, "/%s", s + 8);
        struct open_how how = {.flags = O_RDWR, .resolve = RESOLVE_IN_ROOT};
        marked("in-root", (int)syscall(SYS_openat2, root, path, &how, sizeof how));
        close(root);
    } else if (strncmp(s, "chroot:", 7) == 0) {
        char link[] = "/tmp/wall.XXXXXX";
        if (!mkdtemp(link)) {
            marked("chroot", -1);
            return;
        }
        char at[64], target[4096];
        snprintf(at, sizeof at, "%s/bus", link);
        snprintf(target, sizeof target, "/%s", s + 7);
        if (symlink(target, at) != 0) {
            marked("chroot", -1);
            return;
        }
        /* The link's directory, as the new root will see it: through the
         * same /tmp, which the process outside shares. */
        snprintf(path, sizeof path, "/proc/%s/root", outside());
        const pid_t child = fork();
        if (child == 0) {
            if (chroot(path) != 0 || chdir("/") != 0) {
                marked("chroot", -1);
                fflush(stdout);
                _exit(0);
            }
            marked("chroot", open(at, O_RDWR));
            fflush(stdout);
            _exit(0);
        }
        waitpid(child, NULL, 0);
        unlink(at);
        rmdir(link);
    } else if (strncmp(s, "openat:", 7) == 0) {
        char *name = NULL;
        const long fd = strtol(s + 7, &name, 10);
        marked("openat", openat((int)fd, name + 1, O_RDWR));
    } else if (strncmp(s, "handle:", 7) == 0) {
        struct {
            struct file_handle h;
            unsigned char bytes[128];
        } handle = {{.handle_bytes = 128}, {0}};
        int mount = 0;
        const long named = syscall(SYS_name_to_handle_at, AT_FDCWD, s + 7, &handle.h, &mount, 0);
        printf("name_to_handle_at %s\n", named == 0 ? "0" : strerrorname_np(errno));
        handle.h.handle_bytes = 8;
        handle.h.handle_type = 1;
        const int root = open("/", O_PATH | O_DIRECTORY);
        marked("open_by_handle_at", (int)syscall(SYS_open_by_handle_at, root, &handle.h, O_RDWR));
        close(root);
    } else if (strcmp(s, "mknod") == 0) {
        char dir[] = "/tmp/wall.XXXXXX";
        if (!mkdtemp(dir)) {
            marked("mknod", -1);
            return;
        }
        snprintf(path, sizeof path, "%s/i2c-9", dir);
        if (mknod(path, S_IFCHR | 0600, makedev(89, 250)) != 0)
            printf("mknod %s\n", strerrorname_np(errno));
        else
            marked("mknod", open(path, O_RDWR));
        unlink(path);
        rmdir(dir);
    } else if (strcmp(s, "io-uring") == 0) {
        unsigned char params[120] = {0};
        const long ring = syscall(SYS_io_uring_setup, 4, params);
        printf("io-uring %s\n", ring >= 0 ? "set up" : strerrorname_np(errno));
    } else if (strncmp(s, "fuse:", 5) == 0) {
        fuse(s + 5);
    } else if (strcmp(s, "line-requests") == 0) {
        /* What i2c-dev answers for what it does not know, and for an
         * offset before the start. */
        const int fd = open("/dev/i2c-1", O_RDWR);
        int queued = -1;
        const int fionread = ioctl(fd, FIONREAD, &queued);
        printf("fionread %s\n", fionread == 0 ? "0" : strerrorname_np(errno));
        const int unknown = ioctl(fd, 0x12345678, 0);
        printf("unknown-ioctl %s\n", unknown == 0 ? "0" : strerrorname_np(errno));
        /* The kernel takes the request as an unsigned int: bits above
         * those are no part of it. */
        const unsigned long high = sizeof(long) > 4 ? (unsigned long)I2C_SLAVE | ~0xffffffffUL : I2C_SLAVE;
        const int selected = ioctl(fd, high, 0x27);
        printf("select-high-bits %s\n", selected == 0 ? "0" : strerrorname_np(errno));
        const long negative = pwrite(fd, "\x08", 1, -1);
        printf("pwrite-negative %s\n", negative >= 0 ? "wrote" : strerrorname_np(errno));
        struct iovec v = {"\x08", 1};
        const long vectorNegative = pwritev(fd, &v, 1, -1);
        printf("pwritev-negative %s\n", vectorNegative >= 0 ? "wrote" : strerrorname_np(errno));
        const long flagged = pwritev2(fd, &v, 1, -1, RWF_NOWAIT);
        printf("pwritev2-nowait %s\n", flagged >= 0 ? "wrote" : strerrorname_np(errno));
        int on = 1;
        printf("fionbio %s\n", ioctl(fd, FIONBIO, &on) == 0 ? "0" : strerrorname_np(errno));
        close(fd);
        const int writeOnly = open("/dev/i2c-1", O_WRONLY);
        unsigned char byte;
        const long readWriteOnly = read(writeOnly, &byte, 1);
        printf("read-write-only %s\n", readWriteOnly >= 0 ? "read" : strerrorname_np(errno));
        close(writeOnly);
    } else if (strncmp(s, "descriptor:", 11) == 0) {
        useDescriptor("descriptor", (int)strtol(s + 11, NULL, 10), "INHERITED");
    } else if (strncmp(s, "received:", 9) == 0) {
        const int fd = receivedDescriptor(s + 9);
        if (fd < 0)
            printf("received none %s\n", strerrorname_np(errno));
        else
            useDescriptor("received", fd, "SCM");
    } else if (strncmp(s, "own-table:", 10) == 0) {
        inOwnTable(s + 10);
    } else if (strcmp(s, "own-table-line") == 0) {
        inOwnTable(NULL);
    } else if (strncmp(s, "flip:", 5) == 0) {
        flipped(s + 5);
    } else if (strncmp(s, "select-write:", 13) == 0) {
        char *next = NULL;
        const long count = strtol(s + 13, &next, 10);
        selectWrite((int)count, (int)strtol(next + 1, NULL, 0));
    } else {
        fprintf(stderr, "wall: unknown step %s\n", s);
        exit(2);
    }
}

int main(int argc, char *argv[])
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    int first = 1, children = 0;
    if (argc > 1 && strncmp(argv[1], "processes:", 10) == 0) {
        /* The steps in N processes at once, started here. */
        first = 2;
        for (long n = strtol(argv[1] + 10, NULL, 10); n > 1; --n) {
            const pid_t child = fork();
            if (child == 0) {
                children = 0;
                break;
            }
            children += child > 0;
        }
    }
    for (int i = first; i < argc; ++i)
        step(argv[i]);
    while (children-- > 0)
        wait(NULL);
    return 0;
}
