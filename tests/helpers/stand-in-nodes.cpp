// SPDX-License-Identifier: MIT
// stand-in-nodes: a helper program of tst_boundary. Runs COMMAND in a
// private mount namespace of its own (a user namespace too, where this is
// no root) that stands for a machine with I2C buses of its own: a /dev
// without the machine's i2c-dev nodes, where the files of DIR stand in for
// them: DIR/i2c-1 at /dev/i2c-1, DIR/i2c-5 at /dev/i2c-5, DIR/i2c.1 at
// /dev/i2c/1, and /dev/lcd a link to i2c-1. Whatever reached such a
// "bus" is left in its file. With --devices (root), /dev/i2c-1 and
// /dev/i2c-5 are i2c-dev character devices of minors that no adapter has,
// whose open fails with ENXIO wherever it reaches one, and DIR/i2c-6 one
// more, outside any /dev. COMMAND runs as a
// child, WALL_OUTSIDE naming this process, which stays outside whatever
// COMMAND makes of its own; the status is COMMAND's.
//   stand-in-nodes [--devices] DIR COMMAND [ARGUMENT]...
#include "isolation.h"

#include "i2ccall.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool standIn(const std::string &file, const std::string &at)
{
    FILE *f = fopen(at.c_str(), "w");
    if (!f)
        return false;
    fclose(f);
    return mount(file.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// A character device of i2c-dev at `at`, of a minor no adapter has.
bool device(const char *at, unsigned minor)
{
    return mknod(at, S_IFCHR | 0666, makedev(I2CCALL_DEV_MAJOR, minor)) == 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    const bool devices = argc > 1 && strcmp(argv[1], "--devices") == 0;
    if (devices) {
        ++argv;
        --argc;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: stand-in-nodes [--devices] DIR COMMAND [ARGUMENT]...\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string error = isolation::hideRealNodes();
    if (!error.empty()) {
        fprintf(stderr, "stand-in-nodes: %s\n", error.c_str());
        return 3;
    }
    const bool made = devices ? device("/dev/i2c-1", 250) && device("/dev/i2c-5", 251)
                                    && device((dir + "/i2c-6").c_str(), 252)
                              : standIn(dir + "/i2c-1", "/dev/i2c-1") && standIn(dir + "/i2c-5", "/dev/i2c-5");
    if (!made || mkdir("/dev/i2c", 0755) != 0 || !standIn(dir + "/i2c.1", "/dev/i2c/1")
        || symlink("i2c-1", "/dev/lcd") != 0) {
        perror("stand-in-nodes");
        return 3;
    }
    setenv("WALL_OUTSIDE", std::to_string(getpid()).c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror("stand-in-nodes");
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
