// SPDX-License-Identifier: MIT
// probe-bus: a helper program of tst_virtualchild, run by lcd1602-virtual as
// its child. Prints what a program on the virtual bus line finds there:
// the line's name and every address that answers a Receive Byte, with the
// byte read.
//   probe-bus LINE
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

int main(int argc, char *argv[])
{
    int line = argc > 1 ? atoi(argv[1]) : 1;
    char path[64];
    snprintf(path, sizeof path, "/sys/class/i2c-dev/i2c-%d/name", line);
    if (FILE *f = fopen(path, "r")) {
        char name[128] = "";
        if (fgets(name, sizeof name, f))
            printf("%s\n", name);
        fclose(f);
    }
    snprintf(path, sizeof path, "/dev/i2c-%d", line);
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        perror(path);
        return 1;
    }
    for (int address = 0; address < 0x80; ++address) {
        if (ioctl(fd, I2C_SLAVE_FORCE, address) < 0)
            continue;
        int byte = i2c_smbus_read_byte(fd);
        if (byte >= 0)
            printf("0x%02X=0x%02X\n", address, byte);
    }
    close(fd);
    return 0;
}
