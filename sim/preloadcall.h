/* SPDX-License-Identifier: MIT */
/* The calls that lcd1602-virtual's preload library (virtual/preload/) sends
 * from the program it runs: each i2c-dev call on a simulated /dev/i2c-N,
 * with everything the bus needs inline (the file's selected address, the
 * data, the program's own times) and room for the answer, in one exchange
 * with the display. Plain C, for the preload and the simulator's i2c-dev
 * front alike. Internal to the simulator. */
#ifndef SIM_PRELOADCALL_H
#define SIM_PRELOADCALL_H

#include <stdint.h>

/* The display listens for them on a socket of each node, at this
 * directory of the testbed (UMOCKDEV_DIR) followed by the node's path:
 * "$UMOCKDEV_DIR/lcd1602-preload/dev/i2c-1". A call goes as its length (a
 * uint32_t) and then its bytes; its answer comes back as the same bytes,
 * the answer filled in. */
#define PRELOAD_SOCKET_DIR "/lcd1602-preload"

#define PRELOAD_CALL_MAGIC 0x4c434431u  /* at the start of every call */

enum preload_call_kind {
    PRELOAD_READ = 1,   /* read(): `value` bytes of room follow */
    PRELOAD_WRITE,      /* write(): `value` bytes follow */
    PRELOAD_CONTROL,    /* an ioctl whose argument is a number: `request`, `value` */
    PRELOAD_FUNCS,      /* I2C_FUNCS: the answer in `value` */
    PRELOAD_SMBUS,      /* I2C_SMBUS: a struct preload_smbus follows */
    PRELOAD_RDWR,       /* I2C_RDWR: `value` struct preload_message follow, then their bytes in turn */
};

/* The file's flags, as the kernel's i2c_client keeps them. */
#define PRELOAD_PEC 0x04u
#define PRELOAD_TENBIT 0x10u

/* Times are CLOCK_MONOTONIC nanoseconds, which the program and the display
 * share. The program's timeline is its own: the bus lays each call where
 * the program's previous call ended on the bus plus the time the program
 * spent since that call returned, not where the request happens to arrive. */
struct preload_call {
    uint32_t magic;
    uint32_t kind;
    uint32_t address;           /* the address the file has selected */
    uint32_t flags;             /* PRELOAD_PEC, PRELOAD_TENBIT */
    int64_t calledAt;           /* when the program made this call */
    int64_t lastReturn;         /* when its previous call returned; 0 before its first */
    int64_t lastEnd;            /* when that call ended on the bus */
    uint64_t request;           /* PRELOAD_CONTROL: the ioctl request */
    uint64_t value;             /* the argument, the count of bytes or messages, or the answer */
    /* The answer. */
    int64_t result;             /* 0 or more, or the negative errno */
    int64_t end;                /* when the call ended on the bus: its STOP, or its start without one */
};

/* The fields of struct i2c_smbus_ioctl_data, and a copy of the union
 * i2c_smbus_data that it points to, which comes back with what was read. */
struct preload_smbus {
    uint8_t readWrite;
    uint8_t command;
    uint8_t hasData;            /* 0: the program gave no data pointer */
    uint8_t reserved;
    uint32_t size;
    uint8_t data[34];           /* I2C_SMBUS_BLOCK_MAX + 2 */
    uint8_t reserved2[2];
};

/* One struct i2c_msg; its bytes follow the table. */
struct preload_message {
    uint16_t address;
    uint16_t flags;
    uint16_t length;
    uint16_t reserved;
};

#endif
