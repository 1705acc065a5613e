/* SPDX-License-Identifier: MIT */
/* i2c-calls: a helper program of tst_virtualtools, tst_virtualpreload and
 * tst_boundary, run by lcd1602-virtual as its child, or alone under the
 * preloads. Makes the i2c-dev calls that its arguments name on /dev/i2c-1
 * (or the node's path that --node gives), in turn, and prints
 * each one's result: the count, or the errno's name.
 *   i2c-calls [--node=PATH] STEP...
 * Steps: select:ADDR (I2C_SLAVE), write:BYTE[,BYTE]... (write()), pins (a
 * 1-byte read(), printed as the expander's pins), write-huge and read-huge
 * (2^40 bytes, or 2^31 on a 32-bit system, with an 8 KB buffer),
 * write-empty and read-empty (0 bytes; the read's buffer a null pointer),
 * write-bad, read-bad, rdwr-bad and smbus-bad (a buffer that cannot be
 * read or written: a page without access), preload-garbage (what no client
 * sends, straight to the display's node socket: a call of no kind, one
 * without its mark, one longer than any call, one cut short, a channel
 * without its mark; EPROTO when all were refused), forged-times (calls
 * whose times no program has: the answer's errno), all-sockets (bytes that
 * no client sends to every socket of the testbed: how many there are). */
#define _GNU_SOURCE
/* It reads and writes more than its buffer on purpose, as i2c-dev allows:
 * the C library's fortified read() would stop that before the kernel. */
#undef _FORTIFY_SOURCE
#include <errno.h>
#include <ftw.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "i2ccall.h"

static unsigned char buffer[8192];
static void *inaccessible;

/* The step's name (up to its ':') and its result. */
static void print(const char *step, long result)
{
    int name = (int)strcspn(step, ":");
    if (result < 0)
        printf("%.*s %s\n", name, step, strerrorname_np(errno));
    else
        printf("%.*s %ld\n", name, step, result);
}

static long combinedFromBadBuffer(int fd)
{
    struct i2c_msg m = {.addr = 0x27, .flags = 0, .len = 1, .buf = inaccessible};
    struct i2c_rdwr_ioctl_data rdwr = {.msgs = &m, .nmsgs = 1};
    return ioctl(fd, I2C_RDWR, &rdwr);
}

/* Write Byte Data whose data pointer points nowhere readable. */
static long smbusFromBadBuffer(int fd)
{
    struct i2c_smbus_ioctl_data a = {
        .read_write = I2C_SMBUS_WRITE, .command = 0x08, .size = I2C_SMBUS_BYTE_DATA, .data = inaccessible};
    return ioctl(fd, I2C_SMBUS, &a);
}

/* A connection of its own to the display's node, past the preload. */
static int connectToDisplay(void)
{
    char path[sizeof(((struct sockaddr_un *)0)->sun_path)];
    snprintf(path, sizeof path, "%s" I2CCALL_SOCKET_DIR "/dev/i2c-1", getenv("UMOCKDEV_DIR"));
    return i2ccall_connect(path, 1);
}

/* Sends a record on a new connection: with `channel`, a channel on which
 * the COUNT bytes of CALL follow. The call's result when the display
 * answered it; 1 when it hung up the channel or the connection. The
 * display may hang up before the bytes are all sent: with MSG_NOSIGNAL
 * that is an answer, not a SIGPIPE that would end this program. */
static long sendRaw(uint32_t magic, const void *call, size_t count)
{
    int conn = connectToDisplay();
    int pair[2];
    if (conn < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 2;
    long result = 3;
    if (i2ccall_send_descriptor(conn, &magic, sizeof magic, pair[1]) == 0) {
        close(pair[1]);
        send(pair[0], call, count, MSG_NOSIGNAL);
        shutdown(pair[0], SHUT_WR);
        struct i2ccall answer;
        const ssize_t n = read(pair[0], &answer, sizeof answer);
        result = n == sizeof answer ? answer.result : n == 0 || (n < 0 && errno == ECONNRESET) ? 1 : 3;
    }
    close(pair[0]);
    close(conn);
    return result;
}

/* What no client sends: a call of no kind, one without its mark, one
 * longer than any call, one cut short, a channel without its mark. */
static long garbageToTheDisplay(void)
{
    struct i2ccall call = {.magic = I2CCALL_MAGIC, .kind = 99};
    long noKind = sendRaw(I2CCALL_MAGIC, &call, sizeof call);
    call.kind = I2CCALL_WRITE;
    call.magic = 0;
    long noMark = sendRaw(I2CCALL_MAGIC, &call, sizeof call);
    call.magic = I2CCALL_MAGIC;
    call.length = UINT32_MAX;
    long tooLong = sendRaw(I2CCALL_MAGIC, &call, sizeof call);
    call.length = 1000;
    long cutShort = sendRaw(I2CCALL_MAGIC, &call, sizeof call);
    call.length = 0;
    long channelUnmarked = sendRaw(0, &call, sizeof call);
    if (noKind != -EPROTO || noMark != 1 || tooLong != 1 || cutShort != 1 || channelUnmarked != 1) {
        fprintf(stderr, "i2c-calls: answers %ld %ld %ld %ld %ld\n", noKind, noMark, tooLong, cutShort,
                channelUnmarked);
        errno = EIO;
        return -1;
    }
    errno = EPROTO;
    return -1;
}

/* A write() call to no address (a connection that never opened its file)
 * with times no program has: the end of time, and before its start. The
 * display answers both, and goes on. */
static long forgedTimes(void)
{
    long result = 0;
    for (int i = 0; i < 2; ++i) {
        struct {
            struct i2ccall header;
            uint8_t byte;
        } call = {{.magic = I2CCALL_MAGIC, .kind = I2CCALL_WRITE, .length = 1, .value = 1}, 0x08};
        call.header.calledAt = i ? INT64_MIN : INT64_MAX;
        call.header.lag = i ? INT64_MIN : INT64_MAX;
        result = sendRaw(I2CCALL_MAGIC, &call, sizeof call);
    }
    errno = (int)-result;
    return result < 0 ? -1 : result;
}

/* Every socket in the testbed, whatever it is, gets bytes that no client
 * sends: the number of sockets. */
static int sockets;

static int garbage(const char *path, const struct stat *st, int type, struct FTW *ftw)
{
    (void)type;
    (void)ftw;
    if (!S_ISSOCK(st->st_mode))
        return 0;
    ++sockets;
    const int kinds[] = {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM};
    for (size_t k = 0; k < sizeof kinds / sizeof *kinds; ++k) {
        struct sockaddr_un a = {.sun_family = AF_UNIX};
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
        const int sock = socket(AF_UNIX, kinds[k], 0);
        if (sock >= 0 && connect(sock, (struct sockaddr *)&a, sizeof a) == 0) {
            static const uint8_t bytes[24] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3};
            send(sock, bytes, sizeof bytes, MSG_NOSIGNAL);
            send(sock, bytes, sizeof bytes, MSG_NOSIGNAL);
        }
        if (sock >= 0)
            close(sock);
    }
    return 0;
}

static long allSockets(void)
{
    sockets = 0;
    if (nftw(getenv("UMOCKDEV_DIR"), garbage, 16, FTW_PHYS) != 0)
        return -1;
    return sockets;
}

static long step(int fd, const char *s)
{
    static volatile int hugeBits = sizeof(size_t) > 4 ? 40 : 31;
    const size_t huge = (size_t)1 << hugeBits;
    if (strncmp(s, "select:", 7) == 0)
        return ioctl(fd, I2C_SLAVE, strtol(s + 7, NULL, 0));
    if (strncmp(s, "write:", 6) == 0) {
        size_t n = 0;
        for (const char *p = s + 6; *p && n < sizeof buffer; p += strcspn(p, ","), p += *p == ',')
            buffer[n++] = (unsigned char)strtol(p, NULL, 16);
        return write(fd, buffer, n);
    }
    if (strcmp(s, "pins") == 0) {
        unsigned char pins = 0;
        long r = read(fd, &pins, 1);
        if (r == 1)
            printf("pins 0x%02x\n", pins);
        return r;
    }
    if (strcmp(s, "write-huge") == 0) {
        memset(buffer, 0x08, sizeof buffer);
        return write(fd, buffer, huge);
    }
    if (strcmp(s, "read-huge") == 0)
        return read(fd, buffer, huge);
    if (strcmp(s, "write-empty") == 0)
        return write(fd, buffer, 0);
    if (strcmp(s, "read-empty") == 0)
        return read(fd, NULL, 0);
    if (strcmp(s, "write-bad") == 0)
        return write(fd, inaccessible, 1);
    if (strcmp(s, "read-bad") == 0)
        return read(fd, inaccessible, 1);
    if (strcmp(s, "rdwr-bad") == 0)
        return combinedFromBadBuffer(fd);
    if (strcmp(s, "smbus-bad") == 0)
        return smbusFromBadBuffer(fd);
    if (strcmp(s, "preload-garbage") == 0)
        return garbageToTheDisplay();
    if (strcmp(s, "forged-times") == 0)
        return forgedTimes();
    if (strcmp(s, "all-sockets") == 0)
        return allSockets();
    fprintf(stderr, "i2c-calls: unknown step %s\n", s);
    exit(2);
}

int main(int argc, char *argv[])
{
    inaccessible = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const char *node = "/dev/i2c-1";
    if (argc > 1 && strncmp(argv[1], "--node=", 7) == 0) {
        node = argv[1] + 7;
        --argc;
        ++argv;
    }
    int fd = open(node, O_RDWR);
    if (fd < 0 || inaccessible == MAP_FAILED) {
        perror("i2c-calls");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        long r = step(fd, argv[i]);
        if (strcmp(argv[i], "pins") != 0 || r != 1)
            print(argv[i], r);
    }
    return close(fd) == 0 ? 0 : 1;
}
