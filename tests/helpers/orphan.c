// SPDX-License-Identifier: MIT
// orphan: a program that leaves a process of its own behind, as a daemon
// or a shell's background job does, for the tests of lcd1602-virtual.
//   orphan [--daemon] [--stay] [--ignore-term] [--sleep MS] [--done FILE] STATUS [PROGRAM [ARGUMENT]...]
// It starts a process and ends with STATUS at once (with --stay it waits
// for a signal instead). With --daemon that process is the grandchild of
// a session of its own, as a daemon is. Once its parent and the program
// itself have ended (an exit can take a while: a sanitized build checks for
// leaks first), the process left behind prints its pid, so that a signal
// sent after that reaches only what was left behind; it then waits MS
// milliseconds, runs PROGRAM
// while the virtual bus is still there, and then writes "done" to FILE.
// With --ignore-term it ignores SIGTERM.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct options {
    int daemon, stay, ignoreTerm;
    long sleepMs;
    const char *done;
    int status;
    char **program;
};

static void sleepMs(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// The testbed of the virtual display: without it the program would reach
// whatever /dev/i2c-N the machine has.
static int virtualBusThere(void)
{
    const char *dir = getenv("UMOCKDEV_DIR");
    char dev[4096];
    struct stat st;
    if (!dir || snprintf(dev, sizeof dev, "%s/dev", dir) >= (int)sizeof dev)
        return 0;
    return stat(dev, &st) == 0 && S_ISDIR(st.st_mode);
}

static int runProgram(char **program)
{
    if (!virtualBusThere()) {
        fprintf(stderr, "orphan: the virtual bus has gone; %s not run\n", program[0]);
        return 3;
    }
    pid_t pid = fork();
    if (pid == 0) {
        execvp(program[0], program);
        perror(program[0]);
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Whether the process `pid` still runs: not yet a zombie, nor gone.
static int running(pid_t pid)
{
    char path[64], state = 0;
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    // pid (comm) state ...: the state follows the last ')'.
    char line[512];
    if (fgets(line, sizeof line, f)) {
        const char *end = strrchr(line, ')');
        if (end && end[1] == ' ')
            state = end[2];
    }
    fclose(f);
    return state != 0 && state != 'Z' && state != 'X';
}

// The process left behind by `parent`, once `program` has ended too (0 for
// either where that stays).
static void leftBehind(const struct options *o, pid_t parent, pid_t program)
{
    while (parent && getppid() == parent)
        sleepMs(1);
    while (program && running(program))
        sleepMs(1);
    if (o->ignoreTerm)
        signal(SIGTERM, SIG_IGN);
    printf("%d\n", (int)getpid());
    fflush(stdout);
    sleepMs(o->sleepMs);
    int status = o->program[0] ? runProgram(o->program) : 0;
    if (o->done) {
        FILE *f = fopen(o->done, "w");
        if (!f || fputs("done\n", f) < 0 || fclose(f) != 0)
            status = 1;
    }
    _exit(status);
}

int main(int argc, char *argv[])
{
    struct options o = {0, 0, 0, 0, NULL, 0, NULL};
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--daemon") == 0)
            o.daemon = 1;
        else if (strcmp(argv[i], "--stay") == 0)
            o.stay = 1;
        else if (strcmp(argv[i], "--ignore-term") == 0)
            o.ignoreTerm = 1;
        else if (strcmp(argv[i], "--sleep") == 0 && i + 1 < argc)
            o.sleepMs = strtol(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--done") == 0 && i + 1 < argc)
            o.done = argv[++i];
        else
            break;
    }
    if (i >= argc) {
        fprintf(stderr, "usage: orphan [--daemon] [--stay] [--ignore-term] [--sleep MS] [--done FILE] "
                        "STATUS [PROGRAM [ARGUMENT]...]\n");
        return 2;
    }
    o.status = atoi(argv[i]);
    o.program = argv + i + 1;

    const pid_t self = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 1;
    }
    const pid_t program = o.stay ? 0 : self;
    if (pid == 0 && !o.daemon)
        leftBehind(&o, program, program);
    if (pid == 0) {
        // A daemon: a session of its own, and a grandchild that its
        // parent leaves at once.
        const pid_t session = setsid();
        if (fork() == 0)
            leftBehind(&o, session, program);
        _exit(0);
    }
    while (o.stay)
        pause();
    return o.status;
}
