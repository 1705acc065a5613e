/* SPDX-License-Identifier: MIT */
/* What the kernel decides for an open file of i2c-dev before and around
 * any transfer, written once for every side that answers a program's
 * calls on a file of the line: the preload library (in the program), the
 * display's answers to programs past it (its seccomp filter and the
 * calls made on their behalf) and the simulator's i2c-dev front. Plain C
 * that allocates nothing, takes no lock and keeps no state, so that it may
 * run in a signal handler; part of the library lcdi2cdev with the calls'
 * exchange (i2ccall.h).
 *
 * Two tables drive them all: the ioctl requests (which are i2c-dev's, which
 * the kernel answers for any file before a driver sees them, which a socket
 * would answer otherwise than i2c-dev) and the system calls that reach a
 * file of the line, or that the display refuses, as its filter sees them. */
#ifndef SIM_I2CDEVRULES_H
#define SIM_I2CDEVRULES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The major number of the kernel's i2c-dev character devices. */
#define I2CCALL_DEV_MAJOR 89

/* i2c-dev's limits: bytes in one read(), write() or message; messages in
 * one I2C_RDWR. The vectors of one readv() or writev() (UIO_MAXIOV). */
enum {
    I2CCALL_MAX_MESSAGE = 8192,
    I2CCALL_MAX_MESSAGES = 42,
    I2CCALL_MAX_VECTORS = 1024,
};

/* ---- The ioctl requests */

enum i2cdev_request_kind {
    I2CDEV_NOT_ITS = 0,     /* no request of i2c-dev's: ENOTTY, no transfer */
    I2CDEV_FILES_OWN,       /* the open file's own (FIOCLEX, FIONBIO, ...), which the kernel
                             * answers alike for every file before any driver */
    I2CDEV_SOCKETS_OWN,     /* not i2c-dev's, but one a socket answers (the bytes queued, the
                             * socket and interface requests): a file of the line, a socket,
                             * must not be left to answer it */
    I2CDEV_NUMBER,          /* i2c-dev's, with a number for its argument: I2C_SLAVE, I2C_PEC, ... */
    I2CDEV_FUNCS,           /* I2C_FUNCS */
    I2CDEV_SMBUS,           /* I2C_SMBUS */
    I2CDEV_RDWR,            /* I2C_RDWR */
};

/* One row of the table: the requests whose bits under MASK are REQUEST. */
struct i2cdev_request {
    uint32_t request;
    uint32_t mask;
    enum i2cdev_request_kind kind;
};

/* The table, to its end, a row of kind I2CDEV_NOT_ITS. */
extern const struct i2cdev_request i2cdev_requests[];

/* What the request is, as the kernel takes it (an unsigned int). */
enum i2cdev_request_kind i2cdev_request_kind(uint32_t request);
/* Whether it is one of i2c-dev's: I2CDEV_NUMBER to I2CDEV_RDWR. */
int i2cdev_is_i2cdev_request(enum i2cdev_request_kind kind);

/* ---- The system calls */

enum i2cdev_call_role {
    I2CDEV_CALL_NONE = 0,   /* the end of the table */
    I2CDEV_CALL_OPEN,       /* opens a path: looked up for the program */
    I2CDEV_CALL_TRANSFER,   /* reads or writes the descriptor in its first argument */
    I2CDEV_CALL_IOCTL,      /* ioctl(): the table of requests decides */
    I2CDEV_CALL_REFUSED,    /* a way to a file that no path shows: refused with `error` */
    I2CDEV_CALL_MAKES_NODE, /* makes a node: refused (EPERM) for an i2c-dev device */
};

struct i2cdev_call {
    const char *name;       /* the system call's name, as the kernel's tables have it */
    enum i2cdev_call_role role;
    /* I2CDEV_CALL_TRANSFER */
    uint8_t writing;
    uint8_t vector;         /* takes an array of struct iovec, and their count */
    uint8_t positioned;     /* takes an offset, which i2c-dev ignores once the kernel has checked it */
    uint8_t flagged;        /* takes RWF_ flags after the offset (an offset of -1: the file's position) */
    /* I2CDEV_CALL_MAKES_NODE: the argument that holds the device number */
    uint8_t device;
    int error;              /* I2CDEV_CALL_REFUSED */
};

/* The table, to its end, a row without a name. */
extern const struct i2cdev_call i2cdev_calls[];

/* The offset that a positioned call's arguments give, as the kernel puts
 * it together: one argument where a long holds it; on 32-bit systems two
 * halves, which pread64 and pwrite64 take after a pad to an even register
 * on ARM. */
int64_t i2cdev_call_offset(const struct i2cdev_call *call, const uint64_t args[6]);

/* What the kernel refuses of a positioned call on a file without a
 * position before it makes the call: 0, -EINVAL for an offset before the
 * start (-1 is the file's position where the call takes flags), or
 * -EOPNOTSUPP for a flag other than RWF_HIPRI. */
long i2cdev_position_check(int flagged, int64_t offset, uint64_t flags);

/* Whether a file opened with the access mode MODE (O_RDONLY, O_WRONLY or
 * O_RDWR) may be read (WRITING 0) or written: 0, or -EBADF as the kernel
 * answers before any driver. */
long i2cdev_mode_check(int mode, int writing);

/* Whether a device is a real i2c-dev node (a character device of major
 * 89), or the file that the display's tests have it take for one
 * (i2cdev_take_as_bus). */
int i2cdev_is_bus(uint32_t mode, uint32_t rdevMajor, uint32_t devMajor, uint32_t devMinor, uint64_t inode);

/* The environment variable that names one more file to be taken for a
 * real bus of this machine, for the tests of what a descriptor of one
 * gets: it can only make the display refuse more. */
#define I2CDEV_BUS_STAND_IN "LCD1602_VIRTUAL_BUS_STAND_IN"
/* Takes the file at PATH (none: NULL) for a real bus from now on, where it
 * exists: 1, or 0. Called before any call is judged. */
int i2cdev_take_as_bus(const char *path);

/* ---- I2C_SMBUS and I2C_RDWR */

/* I2C_SMBUS: 0 when the request is one i2c-dev takes, else -EINVAL (an
 * unknown size, a direction neither read nor write). */
int i2ccall_smbus_check(uint8_t readWrite, uint32_t size);
/* Whether it uses the data at all: Quick and Send Byte do not. */
int i2ccall_smbus_uses_data(uint8_t readWrite, uint32_t size);
/* The bytes of union i2c_smbus_data that i2c-dev copies for it, in or out. */
size_t i2ccall_smbus_data_size(uint32_t size);
/* Whether i2c-dev copies the data in from the program before the transfer,
 * and back to it after a successful one. */
int i2ccall_smbus_copies_in(uint8_t readWrite, uint32_t size);
int i2ccall_smbus_copies_out(uint8_t readWrite, uint32_t size);
/* I2C_RDWR refuses a message whose length the device sends first
 * (I2C_M_RECV_LEN) unless it reads and has room for a whole block after
 * the count of extra bytes in its first byte, `first`. */
int i2ccall_receives_length_without_room(uint16_t flags, uint16_t length, uint8_t first);

#ifdef __cplusplus
}
#endif

#endif
