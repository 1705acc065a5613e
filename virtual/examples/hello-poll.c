// SPDX-License-Identifier: MIT
// hello-poll: "HELLO" on an LCD1602 with a PCF8574 backpack, driven without
// sleeping: after each instruction or character it reads the controller's
// busy flag until it clears, then reads the row back from the display RAM
// and prints it. Every expander byte is one write() on /dev/i2c-N, every
// read of the pins one read().
//
// A read cycle through the backpack: R/W high and the data pins written 1,
// so that they are only pulled up and the controller can drive them; then
// E high, the pins read back (P4 to P7 carry DB4 to DB7), E low. In 4-bit
// mode a byte takes two such strobes, the high nibble first. With RS low
// the byte is the busy flag (bit 7) and the address counter; with RS high
// it is the data at the address counter, which then steps.
//   hello-poll [LINE [ADDRESS]]
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

enum { RS = 0x01, RW = 0x02, EN = 0x04, BACKLIGHT = 0x08, DATA = 0xF0, BUSY = 0x80 };
enum { POLLS = 10000 };     // busy-flag reads before giving up

static int fd;

static void pins(unsigned char p)
{
    if (write(fd, &p, 1) != 1) {
        perror("write");
        exit(1);
    }
}

// Writes one nibble (in the high four bits): data, data with E high, data.
static void nibble(unsigned char high, int rs)
{
    unsigned char p = (unsigned char)(high | BACKLIGHT | (rs ? RS : 0));
    pins(p);
    pins(p | EN);
    pins(p);
}

// Reads one nibble: the pins while E is high in a read cycle, DB7..DB4 on P7..P4.
static unsigned char readNibble(int rs)
{
    unsigned char p = (unsigned char)(DATA | BACKLIGHT | RW | (rs ? RS : 0)), levels;
    pins(p);
    pins(p | EN);
    if (read(fd, &levels, 1) != 1) {
        perror("read");
        exit(1);
    }
    pins(p);
    return levels & DATA;
}

static unsigned char readByte(int rs)
{
    unsigned char high = readNibble(rs);
    return (unsigned char)(high | readNibble(rs) >> 4);
}

static void waitReady(void)
{
    for (int i = 0; i < POLLS; ++i)
        if (!(readByte(0) & BUSY))
            return;
    fprintf(stderr, "hello-poll: the busy flag did not clear\n");
    exit(1);
}

static void byte(unsigned char value, int rs)
{
    nibble(value & 0xF0, rs);
    nibble((unsigned char)(value << 4), rs);
    waitReady();
}

int main(int argc, char *argv[])
{
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%s", argc > 1 ? argv[1] : "1");
    fd = open(path, O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, argc > 2 ? strtol(argv[2], NULL, 0) : 0x27) < 0) {
        perror(path);
        return 1;
    }
    // Initialisation by instruction: the busy flag cannot be read before the
    // switch to 4-bit mode, so the first three steps wait their time.
    nibble(0x30, 0), usleep(4100);
    nibble(0x30, 0), usleep(100);
    nibble(0x30, 0), usleep(100);
    nibble(0x20, 0), waitReady();
    byte(0x28, 0), byte(0x0C, 0), byte(0x01, 0), byte(0x06, 0);    // 2 lines; display on; clear; increment
    const char *text = "HELLO";
    for (const char *c = text; *c; ++c)
        byte((unsigned char)*c, 1);
    byte(0x80, 0);                                                  // back to DDRAM 0x00
    for (const char *c = text; *c; ++c) {
        putchar(readByte(1));
        waitReady();
    }
    putchar('\n');
    close(fd);
    return 0;
}
