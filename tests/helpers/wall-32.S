/* SPDX-License-Identifier: MIT */
/* wall-32: a helper program of tst_wall, a statically linked 32-bit x86
 * program of no library at all: it opens /dev/i2c-1 (open, the i386
 * system call 5) and ends with what the open gave as its status. On a
 * 64-bit display its system calls are another table's. Assembled by the C
 * compiler with -m32, which needs no 32-bit C library. */
    .globl _start
    .text
_start:
    movl $5, %eax           /* open */
    movl $path, %ebx
    movl $2, %ecx           /* O_RDWR */
    int $0x80
    movl %eax, %ebx         /* the status: the descriptor, or the error */
    movl $1, %eax           /* exit */
    int $0x80

    .data
path:
    .asciz "/dev/i2c-1"
