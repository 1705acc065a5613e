/* SPDX-License-Identifier: MIT */
/* deny-namespaces: a helper program of tst_boundary and tst_wall. Runs
 * COMMAND where no namespace can be made (unshare() and mount() fail with
 * EPERM), as on a system that restricts them, and with --no-seccomp also
 * where seccomp filters cannot be installed (ENOSYS), as in some
 * sandboxes. With --no-processes instead, only a PID namespace cannot be
 * made (clone() with CLONE_NEWPID fails with EPERM), as in a container
 * that allows mounts but no such namespace.
 *   deny-namespaces [--no-seccomp | --no-processes] COMMAND [ARGUMENT]... */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#define REFUSE(nr, error) \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error))

/* The low half of a system call's first argument. */
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define FIRST_ARGUMENT (offsetof(struct seccomp_data, args) + 4)
#else
#define FIRST_ARGUMENT offsetof(struct seccomp_data, args)
#endif

static int denyProcessNamespaces(void)
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, FIRST_ARGUMENT),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWPID, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof *filter, filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int main(int argc, char *argv[])
{
    if (argc > 2 && strcmp(argv[1], "--no-processes") == 0) {
        if (!denyProcessNamespaces()) {
            perror("deny-namespaces");
            return 3;
        }
        execvp(argv[2], argv + 2);
        perror("deny-namespaces");
        return 127;
    }
    const int noSeccomp = argc > 1 && strcmp(argv[1], "--no-seccomp") == 0;
    if (argc < 2 + noSeccomp) {
        fprintf(stderr, "usage: deny-namespaces [--no-seccomp | --no-processes] COMMAND [ARGUMENT]...\n");
        return 2;
    }
    /* seccomp() is refused last, where it is refused at all: the program
     * ends before that test otherwise. */
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        REFUSE(SYS_unshare, EPERM),
        REFUSE(SYS_mount, EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        REFUSE(SYS_seccomp, ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (noSeccomp)
        filter[5] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JA | BPF_K, 0, 0, 0);
    struct sock_fprog program = {sizeof filter / sizeof *filter, filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("deny-namespaces");
        return 3;
    }
    execvp(argv[1 + noSeccomp], argv + 1 + noSeccomp);
    perror("deny-namespaces");
    return 127;
}
