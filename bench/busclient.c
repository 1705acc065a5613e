/* SPDX-License-Identifier: MIT */
/* lcd1602-busclient: the program that lcd1602-busbench runs on the virtual
 * display, built twice from this one source: linked dynamically, so that
 * its calls take the preload's road, and statically, so that they take the
 * seccomp filter's. Plain C, no library beyond the C library's.
 *   lcd1602-busclient --calls N --timeline FILE KIND
 *       N calls of KIND (write, smbus or rdwr) on /dev/i2c-1 at 0x27, one
 *       character of the display (six expander bytes) per write() or
 *       I2C_RDWR, one expander byte per SMBus Send Byte, after the display
 *       has been brought up in 4-bit mode; each call timed on the monotonic
 *       clock right around it, a line "made returned" per call in FILE.
 *   lcd1602-busclient --calls N --timeline FILE file-writes PATH
 *       N write()s of one byte to a new ordinary file at PATH, each timed
 *       the same way. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum { ADDRESS = 0x27, RS = 0x01, EN = 0x04, BACKLIGHT = 0x08, CHARACTER_BYTES = 6 };

static int64_t now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* The expander bytes of the n-th character: each nibble as data, data with
 * E high, data with E low; the controller latches the character at the
 * sixth. */
static void characterPins(int n, unsigned char pins[CHARACTER_BYTES])
{
    const unsigned char value = (unsigned char)('A' + n % 26);
    for (int i = 0; i < 2; ++i) {
        const unsigned char p = (unsigned char)(((i ? value << 4 : value) & 0xF0) | BACKLIGHT | RS);
        pins[3 * i] = p;
        pins[3 * i + 1] = (unsigned char)(p | EN);
        pins[3 * i + 2] = p;
    }
}

/* 4-bit mode, two lines, display on, entry mode: with write(), and waits
 * long enough on any bus. */
static int initialise(int fd)
{
    static const unsigned char nibbles[] = {0x30, 0x30, 0x30, 0x20, 0x20, 0x80, 0x00, 0xC0, 0x00, 0x60};
    for (size_t i = 0; i < sizeof nibbles; ++i) {
        const unsigned char p = (unsigned char)(nibbles[i] | BACKLIGHT);
        const unsigned char pins[] = {p, (unsigned char)(p | EN), p};
        if (write(fd, pins, sizeof pins) != (ssize_t)sizeof pins)
            return -1;
        usleep(5000);
    }
    return 0;
}

/* Bytes per call of the kind, or 0 for no such kind. */
static int bytesPerCall(const char *kind)
{
    return !strcmp(kind, "smbus") ? 1 : !strcmp(kind, "write") || !strcmp(kind, "rdwr") ? CHARACTER_BYTES : 0;
}

static int call(int fd, const char *kind, unsigned char *bytes, int64_t *made, int64_t *returned)
{
    long r;
    if (!strcmp(kind, "smbus")) {
        struct i2c_smbus_ioctl_data a = {I2C_SMBUS_WRITE, bytes[0], I2C_SMBUS_BYTE, NULL};
        *made = now();
        r = ioctl(fd, I2C_SMBUS, &a);
        *returned = now();
    } else if (!strcmp(kind, "rdwr")) {
        struct i2c_msg m = {ADDRESS, 0, CHARACTER_BYTES, bytes};
        struct i2c_rdwr_ioctl_data rdwr = {&m, 1};
        *made = now();
        r = ioctl(fd, I2C_RDWR, &rdwr);
        *returned = now();
    } else {
        *made = now();
        r = write(fd, bytes, CHARACTER_BYTES);
        *returned = now();
    }
    return r >= 0 ? 0 : -1;
}

static int writeTimeline(const char *path, const int64_t *made, const int64_t *returned, int calls)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return -1;
    for (int i = 0; i < calls; ++i)
        fprintf(f, "%lld %lld\n", (long long)made[i], (long long)returned[i]);
    return fclose(f) == 0 ? 0 : -1;
}

static int busCalls(const char *kind, int64_t *made, int64_t *returned, int calls)
{
    const int fd = open("/dev/i2c-1", O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, ADDRESS) < 0 || initialise(fd) != 0) {
        perror("lcd1602-busclient: /dev/i2c-1");
        return -1;
    }
    const int perCall = bytesPerCall(kind);
    const int perCharacter = CHARACTER_BYTES / perCall;
    int failed = 0;
    for (int i = 0; i < calls; ++i) {
        unsigned char pins[CHARACTER_BYTES];
        characterPins(i / perCharacter, pins);
        failed |= call(fd, kind, pins + (i % perCharacter) * perCall, &made[i], &returned[i]);
    }
    close(fd);
    if (failed)
        perror("lcd1602-busclient: a call failed");
    return failed;
}

static int fileWrites(const char *path, int64_t *made, int64_t *returned, int calls)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        perror(path);
        return -1;
    }
    int failed = 0;
    for (int i = 0; i < calls; ++i) {
        made[i] = now();
        failed |= write(fd, "x", 1) != 1;
        returned[i] = now();
    }
    close(fd);
    unlink(path);
    return failed ? -1 : 0;
}

int main(int argc, char *argv[])
{
    if (argc < 6 || strcmp(argv[1], "--calls") || atoi(argv[2]) < 1 || strcmp(argv[3], "--timeline")
        || (strcmp(argv[5], "file-writes") ? argc != 6 || !bytesPerCall(argv[5]) : argc != 7)) {
        fprintf(stderr, "usage: lcd1602-busclient --calls N --timeline FILE write|smbus|rdwr|file-writes PATH\n");
        return 2;
    }
    const int calls = atoi(argv[2]);
    int64_t *made = calloc((size_t)calls, sizeof *made), *returned = calloc((size_t)calls, sizeof *returned);
    if (!made || !returned)
        return 1;
    const int r = argc == 7 ? fileWrites(argv[6], made, returned, calls) : busCalls(argv[5], made, returned, calls);
    return r == 0 && writeTimeline(argv[4], made, returned, calls) == 0 ? 0 : 1;
}
