/* SPDX-License-Identifier: MIT */
/* What the kernel decides for an open file of i2c-dev (i2cdevrules.h). */
#define _GNU_SOURCE
#include "i2cdevrules.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#ifndef RWF_HIPRI
#define RWF_HIPRI 0x00000001
#endif

/* ---- The ioctl requests */

const struct i2cdev_request i2cdev_requests[] = {
    /* i2c-dev's own (drivers/i2c/i2c-dev.c). */
    {I2C_RETRIES, 0xffffffffu, I2CDEV_NUMBER},
    {I2C_TIMEOUT, 0xffffffffu, I2CDEV_NUMBER},
    {I2C_SLAVE, 0xffffffffu, I2CDEV_NUMBER},
    {I2C_SLAVE_FORCE, 0xffffffffu, I2CDEV_NUMBER},
    {I2C_TENBIT, 0xffffffffu, I2CDEV_NUMBER},
    {I2C_FUNCS, 0xffffffffu, I2CDEV_FUNCS},
    {I2C_RDWR, 0xffffffffu, I2CDEV_RDWR},
    {I2C_PEC, 0xffffffffu, I2CDEV_NUMBER},
    {I2C_SMBUS, 0xffffffffu, I2CDEV_SMBUS},
    /* The open file's, answered by the kernel's ioctl() itself for every
     * file, a socket as an i2c-dev node (fs/ioctl.c). */
    {FIOCLEX, 0xffffffffu, I2CDEV_FILES_OWN},
    {FIONCLEX, 0xffffffffu, I2CDEV_FILES_OWN},
    {FIONBIO, 0xffffffffu, I2CDEV_FILES_OWN},
    {FIOASYNC, 0xffffffffu, I2CDEV_FILES_OWN},
    {FIOQSIZE, 0xffffffffu, I2CDEV_FILES_OWN},
    {FIFREEZE, 0xffffffffu, I2CDEV_FILES_OWN},
    {FITHAW, 0xffffffffu, I2CDEV_FILES_OWN},
    {FS_IOC_FIEMAP, 0xffffffffu, I2CDEV_FILES_OWN},
    {FIGETBSZ, 0xffffffffu, I2CDEV_FILES_OWN},
    {FICLONE, 0xffffffffu, I2CDEV_FILES_OWN},
    {FICLONERANGE, 0xffffffffu, I2CDEV_FILES_OWN},
    {FIDEDUPERANGE, 0xffffffffu, I2CDEV_FILES_OWN},
    /* What a socket answers, where i2c-dev knows nothing of it: the bytes
     * queued each way, and the socket and interface requests (0x89xx). */
    {FIONREAD, 0xffffffffu, I2CDEV_SOCKETS_OWN},
    {TIOCOUTQ, 0xffffffffu, I2CDEV_SOCKETS_OWN},
    {0x8900, 0xff00u, I2CDEV_SOCKETS_OWN},
    {0, 0, I2CDEV_NOT_ITS},
};

enum i2cdev_request_kind i2cdev_request_kind(uint32_t request)
{
    for (const struct i2cdev_request *r = i2cdev_requests; r->kind != I2CDEV_NOT_ITS; ++r)
        if ((request & r->mask) == r->request)
            return r->kind;
    return I2CDEV_NOT_ITS;
}

int i2cdev_is_i2cdev_request(enum i2cdev_request_kind kind)
{
    return kind >= I2CDEV_NUMBER;
}

/* ---- The system calls */

#define OPEN(name) {#name, I2CDEV_CALL_OPEN, 0, 0, 0, 0, 0, 0}
/* name, writing, vector, positioned, flagged */
#define TRANSFER(name, w, v, p, f) {#name, I2CDEV_CALL_TRANSFER, w, v, p, f, 0, 0}
#define REFUSED(name, error) {#name, I2CDEV_CALL_REFUSED, 0, 0, 0, 0, 0, error}
#define MAKES_NODE(name, argument) {#name, I2CDEV_CALL_MAKES_NODE, 0, 0, 0, 0, argument, 0}

/* Where an architecture has no such call (open, creat and mknod on 64-bit
 * ARM), its name finds none there. */
const struct i2cdev_call i2cdev_calls[] = {
    OPEN(open),
    OPEN(creat),
    OPEN(openat),
    OPEN(openat2),
    TRANSFER(read, 0, 0, 0, 0),
    TRANSFER(write, 1, 0, 0, 0),
    TRANSFER(pread64, 0, 0, 1, 0),
    TRANSFER(pwrite64, 1, 0, 1, 0),
    TRANSFER(readv, 0, 1, 0, 0),
    TRANSFER(writev, 1, 1, 0, 0),
    TRANSFER(preadv, 0, 1, 1, 0),
    TRANSFER(pwritev, 1, 1, 1, 0),
    TRANSFER(preadv2, 0, 1, 1, 1),
    TRANSFER(pwritev2, 1, 1, 1, 1),
    {"ioctl", I2CDEV_CALL_IOCTL, 0, 0, 0, 0, 0, 0},
    /* The ways to a file that no path check sees (a handle, a mount's
     * tree, a ring whose requests no filter looks at), and what a system
     * without them answers. */
    REFUSED(open_by_handle_at, EPERM),
    REFUSED(name_to_handle_at, EOPNOTSUPP),
    REFUSED(open_tree, EPERM),
    REFUSED(io_uring_setup, ENOSYS),
    /* No i2c-dev node made anywhere: the kernel's wall is the namespace's
     * /dev, which a node made elsewhere would pass. */
    MAKES_NODE(mknod, 2),
    MAKES_NODE(mknodat, 3),
    {NULL, I2CDEV_CALL_NONE, 0, 0, 0, 0, 0, 0},
};

int64_t i2cdev_call_offset(const struct i2cdev_call *call, const uint64_t args[6])
{
    if (sizeof(long) == 8)
        return (int64_t)args[3];
    int low = 3;
#if defined(__arm__)
    if (!call->vector)
        low = 4;
#else
    (void)call;
#endif
    return (int64_t)((args[low + 1] << 32) | (args[low] & 0xffffffffu));
}

long i2cdev_position_check(int flagged, int64_t offset, uint64_t flags)
{
    if (offset < (flagged ? -1 : 0))
        return -EINVAL;
    if (flagged && (flags & ~(uint64_t)RWF_HIPRI))
        return -EOPNOTSUPP;
    return 0;
}

long i2cdev_mode_check(int mode, int writing)
{
    return (mode & O_ACCMODE) == (writing ? O_RDONLY : O_WRONLY) ? -EBADF : 0;
}

/* The file that the tests have taken for a real bus: its device and inode. */
static struct {
    int set;
    uint32_t major, minor;
    uint64_t inode;
} standIn;

int i2cdev_take_as_bus(const char *path)
{
    struct statx st;
    if (!path || !*path || syscall(SYS_statx, AT_FDCWD, path, 0, STATX_INO, &st) != 0)
        return 0;
    standIn.major = st.stx_dev_major;
    standIn.minor = st.stx_dev_minor;
    standIn.inode = st.stx_ino;
    standIn.set = 1;
    return 1;
}

int i2cdev_is_bus(uint32_t mode, uint32_t rdevMajor, uint32_t devMajor, uint32_t devMinor, uint64_t inode)
{
    if (S_ISCHR(mode) && rdevMajor == I2CCALL_DEV_MAJOR)
        return 1;
    return standIn.set && devMajor == standIn.major && devMinor == standIn.minor && inode == standIn.inode;
}

/* ---- I2C_SMBUS and I2C_RDWR */

int i2ccall_smbus_check(uint8_t readWrite, uint32_t size)
{
    switch (size) {
    case I2C_SMBUS_QUICK:
    case I2C_SMBUS_BYTE:
    case I2C_SMBUS_BYTE_DATA:
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
    case I2C_SMBUS_BLOCK_DATA:
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA:
    case I2C_SMBUS_BLOCK_PROC_CALL:
        break;
    default:
        return -EINVAL;
    }
    return readWrite == I2C_SMBUS_READ || readWrite == I2C_SMBUS_WRITE ? 0 : -EINVAL;
}

int i2ccall_smbus_uses_data(uint8_t readWrite, uint32_t size)
{
    return !(size == I2C_SMBUS_QUICK || (size == I2C_SMBUS_BYTE && readWrite == I2C_SMBUS_WRITE));
}

size_t i2ccall_smbus_data_size(uint32_t size)
{
    switch (size) {
    case I2C_SMBUS_BYTE:
    case I2C_SMBUS_BYTE_DATA:
        return 1;
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
        return 2;
    default:
        return sizeof(union i2c_smbus_data);
    }
}

static int isCall(uint32_t size)
{
    return size == I2C_SMBUS_PROC_CALL || size == I2C_SMBUS_BLOCK_PROC_CALL;
}

int i2ccall_smbus_copies_in(uint8_t readWrite, uint32_t size)
{
    return isCall(size) || size == I2C_SMBUS_I2C_BLOCK_DATA || readWrite == I2C_SMBUS_WRITE;
}

int i2ccall_smbus_copies_out(uint8_t readWrite, uint32_t size)
{
    return isCall(size) || readWrite == I2C_SMBUS_READ;
}

int i2ccall_receives_length_without_room(uint16_t flags, uint16_t length, uint8_t first)
{
    return (flags & I2C_M_RECV_LEN)
           && (!(flags & I2C_M_RD) || length < 1 || first < 1 || length < first + I2C_SMBUS_BLOCK_MAX);
}
