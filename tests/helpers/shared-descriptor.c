/* SPDX-License-Identifier: MIT */
/* shared-descriptor: a helper program of tst_virtualtools, run by
 * lcd1602-virtual as its child. Sets the display up through /dev/i2c-1 at
 * 0x27, then forks: parent and child write through the descriptor they
 * share, each character one write() of its two nibbles.
 *   shared-descriptor together       parent and child write 8 characters
 *                                    each, 'P' and 'C', at the same time
 *   shared-descriptor child-killed   the child writes 'C' without end; once
 *                                    20 have gone the parent kills it and
 *                                    writes "PARENT" at the start of row 1 */
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

enum { RS = 0x01, EN = 0x04, BACKLIGHT = 0x08 };

static int fd;

/* One write(): the nibbles in the high four bits of each of VALUES. */
static void nibbles(const unsigned char *values, int count, int rs)
{
    unsigned char m[12];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char pins = (unsigned char)((values[i] & 0xF0) | BACKLIGHT | (rs ? RS : 0));
        m[n++] = pins;
        m[n++] = pins | EN;
        m[n++] = pins;
    }
    if (write(fd, m, n) != n)
        perror("write");
}

static void byte(unsigned char value, int rs)
{
    unsigned char halves[2] = {value, (unsigned char)(value << 4)};
    nibbles(halves, 2, rs);
}

static void setUp(void)
{
    const unsigned char eightBit = 0x30, fourBit = 0x20;
    for (int i = 0; i < 3; ++i) {
        nibbles(&eightBit, 1, 0);
        usleep(5000);
    }
    nibbles(&fourBit, 1, 0);
    usleep(1000);
    byte(0x28, 0);      /* 4-bit, two lines */
    usleep(1000);
    byte(0x0C, 0);      /* display on */
    usleep(1000);
    byte(0x01, 0);      /* clear */
    usleep(5000);
    byte(0x06, 0);      /* entry mode: increment */
    usleep(1000);
}

int main(int argc, char *argv[])
{
    const int killed = argc > 1 && strcmp(argv[1], "child-killed") == 0;
    fd = open("/dev/i2c-1", O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, 0x27) < 0) {
        perror("/dev/i2c-1");
        return 1;
    }
    setUp();
    int written[2];
    if (pipe(written) != 0)
        return 1;
    pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        for (int i = 0; killed || i < 8; ++i) {
            byte('C', 1);
            if (write(written[1], "c", 1) != 1)
                return 1;
        }
        _exit(0);
    }
    if (killed) {
        char c;
        for (int i = 0; i < 20; ++i)
            if (read(written[0], &c, 1) != 1)
                return 1;
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
        usleep(1000);
        byte(0xC0, 0);  /* DDRAM address 0x40: row 1 */
        usleep(1000);
        for (const char *c = "PARENT"; *c; ++c)
            byte((unsigned char)*c, 1);
        return 0;
    }
    for (int i = 0; i < 8; ++i)
        byte('P', 1);
    int status = 1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
