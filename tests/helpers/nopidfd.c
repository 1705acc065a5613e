// SPDX-License-Identifier: MIT
// Preloaded into the test programs when they run under qemu user emulation.
//
// QProcess (Qt 5.15) asks whether the kernel can wait on process
// descriptors, a waitid(P_PIDFD, ...) that fails with EBADF when it can, and
// then starts children with clone's CLONE_PIDFD flag. qemu 7.2 passes the
// question on to the build machine's kernel but refuses the flag; the
// process object is then left with pid -1, and its destructor kills pid -1:
// every process the user may signal. Failing that question with ENOSYS
// makes QProcess start children with plain fork, which qemu runs, so a child
// that cannot start is reported as a start failure.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

long syscall(long number, ...)
{
    static long (*next)(long, ...);
    long a[6];
    va_list ap;
    va_start(ap, number);
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(ap, long);
    va_end(ap);

    if (number == SYS_waitid && a[0] == P_PIDFD) {
        errno = ENOSYS;
        return -1;
    }
    if (!next)
        next = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int waitid(idtype_t type, id_t id, siginfo_t *info, int options)
{
    static int (*next)(idtype_t, id_t, siginfo_t *, int);
    if ((int)type == P_PIDFD) {
        errno = ENOSYS;
        return -1;
    }
    if (!next)
        next = (int (*)(idtype_t, id_t, siginfo_t *, int))dlsym(RTLD_NEXT, "waitid");
    return next(type, id, info, options);
}
