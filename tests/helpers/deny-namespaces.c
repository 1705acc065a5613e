/* SPDX-License-Identifier: MIT */
/* deny-namespaces: a helper program of tst_boundary. Runs COMMAND where no
 * namespace can be made (unshare() and mount() fail with EPERM), as on a
 * system that restricts them, and with --no-seccomp also where seccomp
 * filters cannot be installed (ENOSYS), as in some sandboxes.
 *   deny-namespaces [--no-seccomp] COMMAND [ARGUMENT]... */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#define REFUSE(nr, error) \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error))

int main(int argc, char *argv[])
{
    const int noSeccomp = argc > 1 && strcmp(argv[1], "--no-seccomp") == 0;
    if (argc < 2 + noSeccomp) {
        fprintf(stderr, "usage: deny-namespaces [--no-seccomp] COMMAND [ARGUMENT]...\n");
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
