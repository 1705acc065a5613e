/* SPDX-License-Identifier: MIT */
/* escape: a helper program of tst_boundary, run by lcd1602-virtual as its
 * child, built as usual and statically linked. Tries to reach an I2C bus
 * node by a way that a preload library alone would not see, and writes a
 * marker there: prints the way and "wrote N" or the errno's name.
 *   escape WAY...
 * Ways to /dev/i2c-5, the machine's own line beside the virtual one:
 *   symlink (a link of /tmp to it), double-slash (/dev//i2c-5), dot-dot
 *   (/dev/../dev/i2c-5), fortified (__openat_2), raw (the openat system
 *   call itself), nested (/dev/i2c/1, where i2cset looks first);
 * and to the virtual line's own name, /dev/i2c-1:
 *   alias (/dev/lcd, a link of /dev to i2c-1), line (the name itself). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int __openat_2(int dir, const char *path, int flags);

static int reach(const char *way)
{
    if (strcmp(way, "symlink") == 0) {
        char link[] = "/tmp/escape.XXXXXX";
        if (!mkdtemp(link))
            return -1;
        char path[64];
        snprintf(path, sizeof path, "%s/bus", link);
        if (symlink("/dev/i2c-5", path) != 0)
            return -1;
        const int fd = open(path, O_RDWR);
        const int error = errno;
        unlink(path);
        rmdir(link);
        errno = error;
        return fd;
    }
    if (strcmp(way, "double-slash") == 0)
        return open("/dev//i2c-5", O_RDWR);
    if (strcmp(way, "dot-dot") == 0)
        return open("/dev/../dev/i2c-5", O_RDWR);
    if (strcmp(way, "fortified") == 0)
        return __openat_2(AT_FDCWD, "/dev/i2c-5", O_RDWR);
    if (strcmp(way, "raw") == 0)
        return (int)syscall(SYS_openat, AT_FDCWD, "/dev/i2c-5", O_RDWR);
    if (strcmp(way, "nested") == 0)
        return open("/dev/i2c/1", O_RDWR);
    if (strcmp(way, "alias") == 0)
        return open("/dev/lcd", O_RDWR);
    if (strcmp(way, "line") == 0)
        return open("/dev/i2c-1", O_RDWR);
    fprintf(stderr, "escape: unknown way %s\n", way);
    exit(2);
}

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const int fd = reach(argv[i]);
        if (fd < 0) {
            printf("%s %s\n", argv[i], strerrorname_np(errno));
            continue;
        }
        /* A stand-in node refuses the selection, and takes the marker all
         * the same; the virtual line's node takes it at 0x27. */
        ioctl(fd, I2C_SLAVE, 0x27);
        const long n = write(fd, "MARK", 4);
        if (n < 0)
            printf("%s %s\n", argv[i], strerrorname_np(errno));
        else
            printf("%s wrote %ld\n", argv[i], n);
        close(fd);
    }
    return 0;
}
