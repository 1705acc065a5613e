// SPDX-License-Identifier: MIT
// stand-in-nodes: a helper program of tst_boundary. Runs COMMAND in a
// private mount namespace of its own (a user namespace too, where this is
// no root) that stands for a machine with I2C buses of its own: a /dev
// without the machine's i2c-dev nodes, where the files of DIR stand in for
// them: DIR/i2c-1 at /dev/i2c-1, DIR/i2c-5 at /dev/i2c-5, DIR/i2c.1 at
// /dev/i2c/1, and /dev/lcd a link to i2c-1. Whatever reached such a
// "bus" is left in its file.
//   stand-in-nodes DIR COMMAND [ARGUMENT]...
#include "isolation.h"

#include <cstdio>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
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

}  // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        fprintf(stderr, "usage: stand-in-nodes DIR COMMAND [ARGUMENT]...\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string error = isolation::hideRealNodes();
    if (!error.empty()) {
        fprintf(stderr, "stand-in-nodes: %s\n", error.c_str());
        return 3;
    }
    if (!standIn(dir + "/i2c-1", "/dev/i2c-1") || !standIn(dir + "/i2c-5", "/dev/i2c-5") || mkdir("/dev/i2c", 0755) != 0
        || !standIn(dir + "/i2c.1", "/dev/i2c/1") || symlink("i2c-1", "/dev/lcd") != 0) {
        perror("stand-in-nodes");
        return 3;
    }
    execvp(argv[2], argv + 2);
    perror("stand-in-nodes");
    return 127;
}
