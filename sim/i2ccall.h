/* SPDX-License-Identifier: MIT */
/* The calls of a program's i2c-dev files on the simulated bus, and the rules
 * of the kernel's i2c-dev that decide what each call takes from the
 * program's memory and gives back to it. Plain C, for both sides: the
 * client (lcd1602-virtual's preload library, in the program, and the
 * display's own answering of programs that bypass it) and the server (the
 * simulator's i2c-dev front). Internal to the simulator.
 *
 * An open file of /dev/i2c-N is a connection (SOCK_SEQPACKET) to the node's
 * socket, which the display makes at the testbed (UMOCKDEV_DIR) followed by
 * I2CCALL_SOCKET_DIR and the node's path:
 * "$UMOCKDEV_DIR/lcd1602-calls/dev/i2c-1". The display answers each new
 * connection with a struct i2ccall_welcome. The descriptor is the file, as
 * the kernel keeps it: dup(), fork() and exec() share it, and the display
 * keeps the file's state (its selected address, flags and open mode) for as
 * long as any process holds it.
 *
 * Calls go on channels: a stream socketpair whose one end travels to the
 * display on the connection (a record of I2CCALL_MAGIC with the end
 * attached). One call is on a channel at a time, and a channel is one
 * thread's of one process, so that threads, signal handlers and the
 * processes that share the file never read each other's answers; a
 * channel carries one call after another for as long as its client keeps
 * it. On the channel go the call (a struct i2ccall and its body) and back
 * its answer (the header filled in and the answer's body). A record on the connection without a
 * channel is one write() of its bytes, unanswered: what a program that
 * writes to the descriptor directly sends. */
#ifndef SIM_I2CCALL_H
#define SIM_I2CCALL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "i2cdevrules.h"

#ifdef __cplusplus
extern "C" {
#endif

#define I2CCALL_SOCKET_DIR "/lcd1602-calls"

/* Set in the program's environment (to the group's name) when the line's
 * node is of a group that the user is not in: the preload then refuses an
 * open of the node with EACCES unless the process may override file modes,
 * as the kernel does for a node of mode 0660. */
#define I2CCALL_NODE_REFUSED "LCD1602_VIRTUAL_NODE_REFUSED"

/* At the start of every channel record, every call and every welcome. */
#define I2CCALL_MAGIC 0x4c434433u

enum i2ccall_kind {
    I2CCALL_OPEN = 1,   /* the file is opened: `value` the open flags, `inode` the program's end */
    I2CCALL_READ,       /* read() of `value` bytes: the answer's body holds `result` bytes */
    I2CCALL_WRITE,      /* write() of `value` bytes, the body */
    I2CCALL_CONTROL,    /* an ioctl whose argument is a number: `request`, `value` */
    I2CCALL_FUNCS,      /* I2C_FUNCS: the answer in `value` */
    I2CCALL_SMBUS,      /* I2C_SMBUS: a struct i2ccall_smbus, both ways */
    I2CCALL_RDWR,       /* I2C_RDWR: `value` struct i2ccall_message, then every message's bytes in
                         * turn; the answer's body the bytes of the read messages, the last first */
};

/* Times are CLOCK_MONOTONIC nanoseconds, which the program and the display
 * share. The bus lays a call on the program's own timeline: at the time it
 * was made plus the process's lag, the distance between where its previous
 * call ended on the wire and when that call's answer reached the program.
 * The time the program spends between calls, in a signal handler or
 * preempted, is thus its own, as on a real bus. */
struct i2ccall {
    uint32_t magic;
    uint32_t kind;
    uint32_t length;            /* bytes of the body that follows */
    uint32_t request;           /* I2CCALL_CONTROL: the ioctl request */
    uint64_t value;
    uint64_t inode;             /* I2CCALL_OPEN: the inode of the program's end of the connection */
    int64_t calledAt;           /* when the program made the call; 0: when it arrives */
    int64_t lag;                /* the process's lag; 0 before its first call */
    /* The answer. */
    int64_t result;             /* 0 or more, or the negative errno */
    int64_t end;                /* when the call ended on the wire (its STOP); 0: no transfer, or no wire time */
    int64_t due;                /* when the call returns into the program, no sooner; 0: at once. The
                                 * display sends the answer a little ahead, I2CCALL_AHEAD, for the
                                 * client to be awake by then */
};

/* How far ahead of its time the display sends an answer, in ns: a thread
 * that has slept through a call's time on the wire takes tens of
 * microseconds to wake. */
#define I2CCALL_AHEAD 50000

struct i2ccall_welcome {
    uint32_t magic;
    int32_t result;             /* 0, or the negative errno that refuses the file */
};

/* The fields of struct i2c_smbus_ioctl_data, and a copy of the union
 * i2c_smbus_data that it points to, which comes back with what was read. */
struct i2ccall_smbus {
    uint8_t readWrite;
    uint8_t command;
    uint8_t hasData;            /* 0: the program gave no data pointer */
    uint8_t reserved;
    uint32_t size;
    uint8_t data[34];           /* I2C_SMBUS_BLOCK_MAX + 2 */
    uint8_t reserved2[2];
};

/* One struct i2c_msg. */
struct i2ccall_message {
    uint16_t address;
    uint16_t flags;
    uint16_t length;
    uint16_t reserved;
};

/* ---- The kernel's rules (i2cdevrules.h), and the format's own */

/* The length of the body of an I2C_RDWR call of `count` messages (0 when
 * the table breaks a rule the display checks again: more than 42, one
 * longer than 8192). */
size_t i2ccall_rdwr_body(const struct i2ccall_message *table, uint32_t count);

/* ---- The client's side: a program's calls, made on its connection */

/* The program whose memory a call reads and writes: 0 for this process.
 * Both give 0, or -EFAULT where that memory cannot be read or written. */
int i2ccall_peek(pid_t pid, void *to, uintptr_t from, size_t length);
int i2ccall_poke(pid_t pid, uintptr_t to, const void *from, size_t length);

/* A new connection to the node's socket at PATH: the descriptor, or the
 * negative errno (-ENODEV: nothing listens there; what the display refuses
 * the file with). */
int i2ccall_connect(const char *path, int cloexec);
/* A new file of the node whose socket is at PATH, opened with FLAGS: its
 * connection (close-on-exec), or the negative errno. */
long i2ccall_new_file(const char *path, int flags);
/* Sends LENGTH bytes on the socket as one record, with the descriptor FD
 * attached unless it is negative: 0, or the negative errno. */
int i2ccall_send_descriptor(int sock, const void *bytes, size_t length, int fd);
/* The most descriptors i2ccall_receive_descriptors() takes with a record. */
#define I2CCALL_MAX_DESCRIPTORS 4
/* Receives one record of at most LENGTH bytes on the socket (FLAGS as
 * recvmsg's) and the descriptors attached to it, close-on-exec, into FDS:
 * the record's length, or the negative errno. *COUNT says how many came;
 * *TRUNCATED whether more were attached than fit, which the kernel closed. */
long i2ccall_receive_descriptors(int sock, void *bytes, size_t length, int flags,
                                 int fds[I2CCALL_MAX_DESCRIPTORS], int *count, int *truncated);
/* A new channel for calls on the connection CONN, its other end sent to
 * the display: the client's end (close-on-exec), or the negative errno. */
int i2ccall_new_channel(int conn);

/* Where the calls' channels come from. By default each call makes its own
 * and closes it after. A client that keeps channels (the preload keeps
 * one per thread and file) gives these: `take` a channel of CONN for one
 * call (from i2ccall_new_channel), or the negative errno; `give_back` gets
 * it after the call, `clean` 1 where the call's exchange ran to its end, so
 * that the channel may carry another call, 0 where it is to be closed.
 * Set once, before any call. */
struct i2ccall_channels {
    int (*take)(int conn);
    void (*give_back)(int conn, int channel, int clean);
};
void i2ccall_keep_channels(const struct i2ccall_channels *channels);

/* Whether FD is a connection to a node's socket: one whose peer lies in a
 * testbed's I2CCALL_SOCKET_DIR. */
int i2ccall_is_connection(int fd);

/* The process's timeline for one call: `calledAt` and `lag` going in; once
 * the call has reached the wire, `end` is where it ended there (0 when it
 * made no transfer, or the line keeps no wire time),
 * and the process's lag from then on is `end` less the moment the call
 * returns into the program, which its caller takes as late as it can. A
 * caller that wants the time after that to be the program's own blocks
 * signals around the call, as the kernel makes a transfer wait for its end
 * before any handler runs. */
struct i2ccall_timeline {
    int64_t calledAt;
    int64_t lag;
    int64_t end;
};

/* The calls, as i2c-dev answers them: the result, 0 or more, or the
 * negative errno; -ENODEV when the display has gone. */
long i2ccall_open(int conn, int flags, uint64_t inode);
long i2ccall_read(int conn, pid_t pid, uintptr_t buffer, size_t count, struct i2ccall_timeline *t);
long i2ccall_write(int conn, pid_t pid, uintptr_t buffer, size_t count, struct i2ccall_timeline *t);
/* readv() and writev(): each vector one read() or write(), as the kernel
 * does them for a file without vector operations of its own; the bytes
 * moved, up to the first vector that fails or comes short. */
long i2ccall_vector(int conn, pid_t pid, int writing, uintptr_t vectors, int count, struct i2ccall_timeline *t);
long i2ccall_ioctl(int conn, pid_t pid, unsigned int request, uintptr_t arg, struct i2ccall_timeline *t);

/* For a client that makes calls on behalf of programs it must never hang
 * for (the display's answers to programs past the preload): a call whose
 * answer has not come within MS milliseconds fails with -EAGAIN. Set once,
 * before any call; the default, 0, waits as long as the answer takes. */
void i2ccall_bound_answers(int ms);

/* The monotonic clock, in ns. */
int64_t i2ccall_now(void);

/* The program tree's timeline: a file at the testbed followed by
 * I2CCALL_TIMELINE, which the display makes, holding the lag (struct
 * i2ccall) of the call that last returned into any process of the tree.
 * Every client maps it shared, takes it as a call begins and leaves its
 * own there as the call returns: a call that follows another process's
 * return (a child told by its parent that Clear Display is done) is laid
 * after that return by the time between them, as one process's would be. */
#define I2CCALL_TIMELINE I2CCALL_SOCKET_DIR "/timeline"
/* The timeline of the testbed at TESTBED, mapped, or NULL where it cannot
 * be (none made, or not this process's to write). */
int64_t *i2ccall_map_timeline(const char *testbed);

#ifdef __cplusplus
}
#endif

#endif
