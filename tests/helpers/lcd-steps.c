// SPDX-License-Identifier: MIT
// lcd-steps: a driver of an LCD1602 behind a PCF8574 at 0x27 on /dev/i2c-1
// that writes with plain write(), each nibble three expander bytes (data,
// data with E high, data with E low), as the steps on its command line say.
// The bytes of the steps gather into one message, which goes out at a wait
// and at the end: between the instructions of one message the controller
// gets only the time the bytes take on the wire.
//   lcd-steps STEP...
// STEP is one of
//   init          initialisation by instruction (with its waits), two lines,
//                 display on, clear, entry mode increment
//   cmd:HEX       an instruction byte
//   data:HEX      a byte to the data register
//   text:STRING   the characters of STRING
//   each:STRING   the characters of STRING, each in a write() of its own,
//                 one after another with no wait between
//   raw:HEX,...   expander bytes as they are, the backlight as given
//   backlight:on|off
//                 the backlight bit of the bytes from now on, and a byte of
//                 it alone
//   wait:US       the message so far, then a wait of US microseconds
//   count:N:MS    N times: Return Home and "Count: I", I from 0, each in a
//                 message of its own followed by a wait of MS milliseconds
//   leave:S       a process of its own that stays behind for S seconds
// A write that fails is said on standard error, and the exit status is then 1.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum { RS = 0x01, EN = 0x04, BACKLIGHT = 0x08, MESSAGE_MAX = 8192 };

static int fd = -1;
static unsigned char message[MESSAGE_MAX];
static int length;
static unsigned char backlight = BACKLIGHT;
static int failed;

static void add(unsigned char pins)
{
    if (length < MESSAGE_MAX)
        message[length++] = pins;
}

static void nibble(unsigned char high, int rs)
{
    unsigned char pins = (unsigned char)((high & 0xF0) | backlight | (rs ? RS : 0));
    add(pins);
    add(pins | EN);
    add(pins);
}

static void byte(unsigned char value, int rs)
{
    nibble(value, rs);
    nibble((unsigned char)(value << 4), rs);
}

static void send(void)
{
    if (length > 0 && write(fd, message, (size_t)length) != length) {
        perror("lcd-steps: write");
        failed = 1;
    }
    length = 0;
}

static void waitUs(long us)
{
    send();
    struct timespec t = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0) {
    }
}

static void init(void)
{
    nibble(0x30, 0), waitUs(4100);
    nibble(0x30, 0), waitUs(100);
    nibble(0x30, 0), nibble(0x20, 0), waitUs(100);
    byte(0x28, 0), byte(0x0C, 0), byte(0x01, 0), waitUs(2000);
    byte(0x06, 0), waitUs(100);
}

static void text(const char *s)
{
    for (; *s; ++s)
        byte((unsigned char)*s, 1);
}

static void raw(const char *list)
{
    char *end;
    for (const char *p = list; *p; p = *end ? end + 1 : end) {
        add((unsigned char)strtol(p, &end, 16));
        if (end == p)
            break;
    }
}

static void count(const char *step)
{
    char *end;
    long n = strtol(step, &end, 10);
    long ms = *end == ':' ? strtol(end + 1, NULL, 10) : 0;
    for (long i = 0; i < n; ++i) {
        char line[32];
        snprintf(line, sizeof line, "Count: %ld", i);
        byte(0x02, 0);
        waitUs(2000);
        text(line);
        waitUs(ms * 1000);
    }
}

static void setBacklight(int on)
{
    backlight = on ? BACKLIGHT : 0;
    add(backlight);
}

// The process left behind sleeps, as a shell's background job would.
static void leave(long seconds)
{
    send();
    if (fork() == 0) {
        sleep((unsigned)seconds);
        _exit(0);
    }
}

static int step(const char *s)
{
    const char *value = strchr(s, ':');
    value = value ? value + 1 : "";
    if (strcmp(s, "init") == 0)
        init();
    else if (strncmp(s, "cmd:", 4) == 0)
        byte((unsigned char)strtol(value, NULL, 16), 0);
    else if (strncmp(s, "data:", 5) == 0)
        byte((unsigned char)strtol(value, NULL, 16), 1);
    else if (strncmp(s, "text:", 5) == 0)
        text(value);
    else if (strncmp(s, "raw:", 4) == 0)
        raw(value);
    else if (strncmp(s, "backlight:", 10) == 0)
        setBacklight(strcmp(value, "off") != 0);
    else if (strncmp(s, "each:", 5) == 0)
        for (const char *c = value; *c; ++c) {
            byte((unsigned char)*c, 1);
            send();
        }
    else if (strncmp(s, "wait:", 5) == 0)
        waitUs(strtol(value, NULL, 10));
    else if (strncmp(s, "count:", 6) == 0)
        count(value);
    else if (strncmp(s, "leave:", 6) == 0)
        leave(strtol(value, NULL, 10));
    else
        return 0;
    return 1;
}

int main(int argc, char *argv[])
{
    fd = open("/dev/i2c-1", O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, 0x27) < 0) {
        perror("lcd-steps: /dev/i2c-1");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (!step(argv[i])) {
            fprintf(stderr, "lcd-steps: unknown step '%s'\n", argv[i]);
            return 2;
        }
    }
    send();
    close(fd);
    return failed;
}
