// SPDX-License-Identifier: MIT
// hello-write: "HELLO" on an LCD1602 with a PCF8574 backpack, written with
// plain write() on /dev/i2c-N, as many small drivers do. Each write() is one
// I2C message; every nibble in it is three expander bytes (data, data with
// E high, data with E low), and between instructions the driver waits only
// as long as the bytes take on the wire.
//   hello-write [LINE [ADDRESS]]
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

enum { RS = 0x01, EN = 0x04, BACKLIGHT = 0x08 };

static unsigned char message[64];
static int length;

// Adds one nibble (in the high four bits) to the message.
static void nibble(unsigned char high, int rs)
{
    unsigned char pins = (unsigned char)(high | BACKLIGHT | (rs ? RS : 0));
    message[length++] = pins;
    message[length++] = pins | EN;
    message[length++] = pins;
}

static void byte(unsigned char value, int rs)
{
    nibble(value & 0xF0, rs);
    nibble((unsigned char)(value << 4), rs);
}

static void send(int fd)
{
    if (write(fd, message, length) != length)
        perror("write");
    length = 0;
}

int main(int argc, char *argv[])
{
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%s", argc > 1 ? argv[1] : "1");
    int fd = open(path, O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, argc > 2 ? strtol(argv[2], NULL, 0) : 0x27) < 0) {
        perror(path);
        return 1;
    }
    // Initialisation by instruction: three times 8-bit mode, then 4-bit.
    nibble(0x30, 0), send(fd), usleep(4100);
    nibble(0x30, 0), send(fd), usleep(100);
    nibble(0x30, 0), nibble(0x20, 0), send(fd);
    byte(0x28, 0), byte(0x0C, 0), byte(0x01, 0), send(fd);     // 2 lines; display on; clear
    usleep(1520);
    byte(0x06, 0);                                          // entry mode: increment
    for (const char *c = "HELLO"; *c; ++c)
        byte((unsigned char)*c, 1);
    send(fd);
    close(fd);
    return 0;
}
