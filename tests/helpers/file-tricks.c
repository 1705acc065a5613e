/* SPDX-License-Identifier: MIT */
/* file-tricks: a helper program of tst_boundary, run by lcd1602-virtual as
 * its child. What programs do with their descriptors and signals, on files
 * of /dev/i2c-1 at 0x27, step by step, each step's result printed: a count,
 * "ok", or the errno's name.
 *   file-tricks [--fd N] STEP...
 * With --fd the file is descriptor N, as the program's parent left it;
 * otherwise /dev/i2c-1, opened and 0x27 selected. A step that makes a new
 * descriptor of the file uses it from then on.
 *   dup, dup2, dup3, dupfd      a copy of the descriptor (dup2 and dup3 to
 *                               50, dupfd F_DUPFD_CLOEXEC from 60)
 *   reopen                      /proc/self/fd/N opened again: a new file
 *   openat-dev                  "i2c-1" opened in a descriptor of /dev
 *   select                      I2C_SLAVE 0x27
 *   pins                        a 1-byte read(), printed as the pins
 *   write:HH                    write() of that byte
 *   pwrite:HH, pwrite-negative  pwrite() of it at offset 7, at offset -1
 *   writev-bad                  writev() of 0x0C, then a vector that
 *                               cannot be read: the first goes alone
 *   read-only, write-only       the file opened again O_RDONLY and written
 *                               to, or O_WRONLY and read
 *   close-range-file, close-raw-file
 *                               the file closed by close_range() or by the
 *                               system call itself, then a file opened in
 *                               its place and 15 bytes written to it: the
 *                               file's size
 *   handler-write               write() of 0x08 from a signal handler that
 *                               runs every 2 ms during 400 write()s
 *   vfork-close                 a vfork child closes its copy and ends
 *   vfork-write                 a vfork child writes and ends: the
 *                               descriptors it left in this process
 *   hold:N                      N more files opened (0x27 selected and
 *                               0x08 written on each): how many, and the
 *                               errno of the first that failed
 *   exec:STEP,STEP...           this program again, the file inherited
 *   spawn:STEP,STEP...          likewise through posix_spawn, waited for
 *   slow-handler                the next call ends with a signal whose
 *                               handler takes 10 ms
 *   init                        the display brought up in 4-bit mode,
 *                               cleared, as a driver does with write()
 *   child                       a child forked now, waiting
 *   child-clears                the child sends Clear Display and ends;
 *                               waited for
 *   sleep:US                    usleep()
 *   char:C                      the character written at the cursor
 *   storm:N                     N characters written, 'A' onwards, one
 *                               write() each, while a signal whose handler
 *                               does nothing comes every 100 us
 *   late:US                     whether a write() of the display's bytes
 *                               (a signal handler's time aside) took more
 *                               than US microseconds: 1 or 0
 *   stall                       the display (this program's parent)
 *                               stopped for 100 ms, then let go on
 *   timed-writes:HZ             200 write()s of one byte, each timed: how
 *                               many returned sooner than the byte's 20 bit
 *                               times on a wire of HZ
 *   threads:N                   N threads at once, the i-th writing the
 *                               character 'A' + i four times on the file:
 *                               the descriptors left once they have ended
 *   fork-race:N                 a child forked now reads the pins 200
 *                               times while this process writes the
 *                               character A N times, on the file they
 *                               share; the child waited for
 *   raw-fork-race:N             the same with a child forked by the system
 *                               call itself, past the C library
 *   reopen-all-closed           every descriptor above 2 closed with
 *                               close_range(), then the line opened again,
 *                               0x27 selected: the file from then on */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/i2c-dev.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { RS = 0x01, EN = 0x04, BACKLIGHT = 0x08 };

/* A step that printed its own result. */
enum { PRINTED = -1000 };

static int fd = -1;
static pid_t child;
static int childPipe[2];
static const char *self;
static volatile sig_atomic_t handlerWrites, handlerFailures;

static void print(const char *step, long result)
{
    const int name = (int)strcspn(step, ":");
    if (result < 0)
        printf("%.*s %s\n", name, step, strerrorname_np(errno));
    else
        printf("%.*s %ld\n", name, step, result);
    fflush(stdout);
}

static long nanoseconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

/* The longest that a write() of the display's bytes took, in ns, and when
 * the last began and ended; when the slow handler last began and ended. */
static long longest, lastBegan, lastEnded;
static volatile long handlerBegan, handlerEnded;

static long timedWrite(int to, const void *bytes, size_t count)
{
    lastBegan = nanoseconds();
    const long r = write(to, bytes, count);
    lastEnded = nanoseconds();
    if (lastEnded - lastBegan > longest)
        longest = lastEnded - lastBegan;
    return r;
}

/* The bytes of one instruction or character as one write(): each nibble as
 * data, data with E high, data again. */
static long sendByte(int to, unsigned char value, int rs)
{
    unsigned char m[6];
    for (int i = 0; i < 2; ++i) {
        const unsigned char pins = (unsigned char)(((i ? value << 4 : value) & 0xF0) | BACKLIGHT | (rs ? RS : 0));
        m[3 * i] = pins;
        m[3 * i + 1] = pins | EN;
        m[3 * i + 2] = pins;
    }
    return timedWrite(to, m, sizeof m);
}

static long sendNibble(unsigned char value)
{
    const unsigned char pins = (unsigned char)((value & 0xF0) | BACKLIGHT);
    const unsigned char m[3] = {pins, pins | EN, pins};
    return timedWrite(fd, m, sizeof m);
}

static void onAlarm(int signal)
{
    (void)signal;
    const int saved = errno;
    const unsigned char b = BACKLIGHT;
    if (write(fd, &b, 1) == 1)
        ++handlerWrites;
    else
        ++handlerFailures;
    errno = saved;
}

static void nothing(int signal)
{
    (void)signal;
}

static void slowly(int signal)
{
    (void)signal;
    handlerBegan = nanoseconds();
    do
        handlerEnded = nanoseconds();
    while (handlerEnded - handlerBegan < 10000000L);
}

static long handlerWrite(void)
{
    struct sigaction a = {.sa_handler = onAlarm, .sa_flags = SA_RESTART};
    sigaction(SIGALRM, &a, NULL);
    struct itimerval every = {{0, 2000}, {0, 2000}}, off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &every, NULL);
    long failures = 0;
    const unsigned char b = BACKLIGHT;
    for (int i = 0; i < 400; ++i)
        if (write(fd, &b, 1) != 1)
            ++failures;
    setitimer(ITIMER_REAL, &off, NULL);
    if (failures || handlerFailures || handlerWrites == 0) {
        fprintf(stderr, "file-tricks: %ld failed, handler %d written %d failed\n", failures, (int)handlerWrites,
                (int)handlerFailures);
        errno = EIO;
        return -1;
    }
    return 0;
}

static long descriptors(void)
{
    volatile long n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d && readdir(d))
        ++n;
    if (d)
        closedir(d);
    return n;
}

/* The file closed behind the preload's back, then a file in its place. */
static long fileInItsPlace(int raw)
{
    const int old = fd;
    if (raw ? syscall(SYS_close, fd) : syscall(SYS_close_range, fd, fd, 0))
        return -1;
    char name[] = "/tmp/file-tricks.XXXXXX";
    const int file = mkstemp(name);
    if (file != old) {
        fprintf(stderr, "file-tricks: the file got %d, not %d\n", file, old);
        errno = EBADF;
        return -1;
    }
    unlink(name);
    if (write(file, "not for the bus", 15) != 15)
        return -1;
    struct stat st;
    const long size = fstat(file, &st) == 0 ? (long)st.st_size : -1;
    close(file);
    fd = -1;
    return size;
}

/* Prints "hold N", or how many before the first that failed and its errno. */
static long hold(int count)
{
    for (int i = 0; i < count; ++i) {
        const int f = open("/dev/i2c-1", O_RDWR);
        const unsigned char b = BACKLIGHT;
        if (f < 0 || ioctl(f, I2C_SLAVE, 0x27) != 0 || write(f, &b, 1) != 1) {
            printf("hold %d %s\n", i, strerrorname_np(errno));
            fflush(stdout);
            return PRINTED;
        }
    }
    return count;
}

/* This program again on the same file, its steps given with commas. */
static long again(const char *steps, int spawned)
{
    char number[16], list[4096];
    snprintf(number, sizeof number, "%d", fd);
    snprintf(list, sizeof list, "%s", steps);
    char *argv[64] = {(char *)self, "--fd", number};
    int argc = 3;
    for (char *s = strtok(list, ","); s && argc < 63; s = strtok(NULL, ","))
        argv[argc++] = s;
    argv[argc] = NULL;
    fflush(stdout);
    if (!spawned) {
        execv(self, argv);
        return -1;
    }
    pid_t child;
    int status;
    if ((errno = posix_spawn(&child, self, NULL, NULL, argv, environ)) != 0)
        return -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static long init(void)
{
    for (int i = 0; i < 3; ++i) {
        if (sendNibble(0x30) != 3)
            return -1;
        usleep(5000);
    }
    sendNibble(0x20);
    usleep(100);
    const unsigned char setup[] = {0x28, 0x0C, 0x06, 0x01};
    for (size_t i = 0; i < sizeof setup; ++i) {
        if (sendByte(fd, setup[i], 0) != 6)
            return -1;
        usleep(2000);
    }
    return 0;
}

static void *writeLetters(void *letter)
{
    for (int i = 0; i < 4; ++i)
        if (sendByte(fd, (unsigned char)(uintptr_t)letter, 1) != 6)
            return (void *)1;
    return NULL;
}

/* N threads writing at once; the descriptors left after them. */
static long threads(int n)
{
    pthread_t t[26];
    if (n < 1 || n > 26)
        return errno = EINVAL, -1;
    const long before = descriptors();
    for (int i = 0; i < n; ++i)
        if ((errno = pthread_create(&t[i], NULL, writeLetters, (void *)(uintptr_t)('A' + i))) != 0)
            return -1;
    long failed = 0;
    for (int i = 0; i < n; ++i) {
        void *r;
        pthread_join(t[i], &r);
        failed |= r != NULL;
    }
    return failed ? (errno = EIO, -1) : descriptors() - before;
}

/* A child reading and this process writing at once on the file they share:
 * each call gets its own answer, of its own kind. */
static long forkRace(int n, int raw)
{
    /* The raw call: fork where the architecture has it (arm64 has only
     * clone, which with SIGCHLD alone is fork). */
#ifdef SYS_fork
    const pid_t child = raw ? (pid_t)syscall(SYS_fork) : fork();
#else
    const pid_t child = raw ? (pid_t)syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0) : fork();
#endif
    if (child < 0)
        return -1;
    long failed = 0;
    if (child == 0) {
        for (int i = 0; i < 200; ++i) {
            unsigned char pins;
            failed |= read(fd, &pins, 1) != 1;
        }
        _exit(failed ? 1 : 0);
    }
    for (int i = 0; i < n; ++i)
        failed |= sendByte(fd, 'A', 1) != 6;
    int status;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || failed)
        return errno = EIO, -1;
    return 0;
}

/* The descriptor a step made is the file from now on. */
static long newFile(int made)
{
    if (made < 0)
        return -1;
    fd = made;
    return 0;
}

static long step(const char *s)
{
    unsigned char b = (unsigned char)strtol(strchr(s, ':') ? strchr(s, ':') + 1 : "0", NULL, 16);
    if (strcmp(s, "dup") == 0)
        return newFile(dup(fd));
    if (strcmp(s, "dup2") == 0)
        return newFile(dup2(fd, 50));
    if (strcmp(s, "dup3") == 0)
        return newFile(dup3(fd, 51, O_CLOEXEC));
    if (strcmp(s, "dupfd") == 0)
        return newFile(fcntl(fd, F_DUPFD_CLOEXEC, 60));
    if (strcmp(s, "reopen") == 0) {
        char path[64];
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        return newFile(open(path, O_RDWR));
    }
    if (strcmp(s, "openat-dev") == 0) {
        const int dev = open("/dev", O_RDONLY | O_DIRECTORY);
        return newFile(openat(dev, "i2c-1", O_RDWR));
    }
    if (strcmp(s, "select") == 0)
        return ioctl(fd, I2C_SLAVE, 0x27);
    if (strcmp(s, "pins") == 0) {
        unsigned char pins = 0;
        const long r = read(fd, &pins, 1);
        if (r == 1)
            printf("pins 0x%02x\n", pins);
        return r == 1 ? 0 : -1;
    }
    if (strncmp(s, "write:", 6) == 0)
        return timedWrite(fd, &b, 1);
    if (strncmp(s, "pwrite:", 7) == 0)
        return pwrite(fd, &b, 1, 7);
    if (strcmp(s, "pwrite-negative") == 0)
        return pwrite(fd, &b, 1, -1);
    if (strcmp(s, "writev-bad") == 0) {
        b = 0x0C;
        void *inaccessible = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        struct iovec v[2] = {{&b, 1}, {inaccessible, 1}};
        return writev(fd, v, 2);
    }
    if (strcmp(s, "read-only") == 0 || strcmp(s, "write-only") == 0) {
        const int readOnly = strcmp(s, "read-only") == 0;
        const int f = open("/dev/i2c-1", readOnly ? O_RDONLY : O_WRONLY);
        if (f < 0 || ioctl(f, I2C_SLAVE, 0x27) != 0)
            return -1;
        const long r = readOnly ? write(f, &b, 1) : read(f, &b, 1);
        const int error = errno;
        close(f);
        errno = error;
        return r;
    }
    if (strcmp(s, "close-range-file") == 0 || strcmp(s, "close-raw-file") == 0)
        return fileInItsPlace(strcmp(s, "close-raw-file") == 0);
    if (strcmp(s, "handler-write") == 0)
        return handlerWrite();
    if (strcmp(s, "vfork-close") == 0 || strcmp(s, "vfork-write") == 0) {
        const int closing = strcmp(s, "vfork-close") == 0;
        const long before = descriptors();
        const pid_t child = vfork();
        if (child == 0) {
            const unsigned char c = BACKLIGHT;
            if (closing)
                close(fd);
            else if (write(fd, &c, 1) != 1)
                _exit(1);
            _exit(0);
        }
        int status;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return errno = EIO, -1;
        return closing ? write(fd, &b, 1) : descriptors() - before;
    }
    if (strncmp(s, "hold:", 5) == 0)
        return hold(atoi(s + 5));
    if (strncmp(s, "exec:", 5) == 0)
        return again(s + 5, 0);
    if (strncmp(s, "spawn:", 6) == 0)
        return again(s + 6, 1);
    if (strcmp(s, "slow-handler") == 0) {
        struct sigaction a = {.sa_handler = slowly};
        sigaction(SIGALRM, &a, NULL);
        struct itimerval soon = {{0, 0}, {0, 20}};
        setitimer(ITIMER_REAL, &soon, NULL);
        /* The handler's time is the program's own, not the call's: what of
         * it fell within the write() (the signal may also come before). */
        const long before = longest;
        const long r = sendByte(fd, 0x80, 0) == 6 ? 0 : -1;
        const long from = handlerBegan > lastBegan ? handlerBegan : lastBegan;
        const long to = handlerEnded < lastEnded ? handlerEnded : lastEnded;
        const long took = lastEnded - lastBegan - (to > from ? to - from : 0);
        longest = before > took ? before : took;
        return r;
    }
    if (strcmp(s, "init") == 0)
        return init();
    if (strcmp(s, "child") == 0) {
        if (pipe(childPipe) != 0)
            return -1;
        child = fork();
        if (child == 0) {
            char go;
            close(childPipe[1]);
            _exit(read(childPipe[0], &go, 1) == 1 && sendByte(fd, 0x01, 0) == 6 ? 0 : 1);
        }
        close(childPipe[0]);
        return child < 0 ? -1 : 0;
    }
    if (strcmp(s, "child-clears") == 0) {
        int status;
        if (write(childPipe[1], "c", 1) != 1 || waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : (errno = EIO, -1);
    }
    if (strncmp(s, "sleep:", 6) == 0)
        return usleep((useconds_t)atoi(s + 6));
    if (strncmp(s, "storm:", 6) == 0) {
        struct sigaction a = {.sa_handler = nothing, .sa_flags = SA_RESTART};
        sigaction(SIGALRM, &a, NULL);
        struct itimerval every = {{0, 100}, {0, 100}}, off = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &every, NULL);
        long r = 0;
        for (int i = 0; i < atoi(s + 6) && r == 0; ++i)
            r = sendByte(fd, (unsigned char)('A' + i % 26), 1) == 6 ? 0 : -1;
        setitimer(ITIMER_REAL, &off, NULL);
        return r;
    }
    if (strncmp(s, "late:", 5) == 0)
        return longest > atol(s + 5) * 1000L;
    if (strcmp(s, "stall") == 0) {
        if (kill(getppid(), SIGSTOP) != 0)
            return -1;
        usleep(100000);
        return kill(getppid(), SIGCONT);
    }
    if (strncmp(s, "timed-writes:", 13) == 0) {
        const long wire = 20 * 1000000000L / atol(s + 13);
        long sooner = 0;
        b = BACKLIGHT;
        for (int i = 0; i < 200; ++i) {
            struct timespec before, after;
            clock_gettime(CLOCK_MONOTONIC, &before);
            if (write(fd, &b, 1) != 1)
                return -1;
            clock_gettime(CLOCK_MONOTONIC, &after);
            if ((after.tv_sec - before.tv_sec) * 1000000000L + after.tv_nsec - before.tv_nsec < wire)
                ++sooner;
        }
        return sooner;
    }
    if (strncmp(s, "threads:", 8) == 0)
        return threads(atoi(s + 8));
    if (strncmp(s, "fork-race:", 10) == 0)
        return forkRace(atoi(s + 10), 0);
    if (strncmp(s, "raw-fork-race:", 14) == 0)
        return forkRace(atoi(s + 14), 1);
    if (strcmp(s, "reopen-all-closed") == 0) {
        if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
            return -1;
        const int f = open("/dev/i2c-1", O_RDWR);
        return f < 0 || ioctl(f, I2C_SLAVE, 0x27) != 0 ? -1 : newFile(f);
    }
    if (strncmp(s, "char:", 5) == 0)
        return sendByte(fd, (unsigned char)s[5], 1) == 6 ? 0 : -1;
    fprintf(stderr, "file-tricks: unknown step %s\n", s);
    exit(2);
}

int main(int argc, char *argv[])
{
    self = argv[0];
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--fd") == 0) {
        fd = atoi(argv[2]);
        first = 3;
    } else {
        fd = open("/dev/i2c-1", O_RDWR);
        if (fd < 0 || ioctl(fd, I2C_SLAVE, 0x27) != 0) {
            perror("file-tricks");
            return 1;
        }
    }
    for (int i = first; i < argc; ++i) {
        errno = 0;
        const long r = step(argv[i]);
        if (r != PRINTED && (strcmp(argv[i], "pins") != 0 || r != 0))
            print(argv[i], r);
    }
    return 0;
}
