// SPDX-License-Identifier: MIT
#ifndef ISOLATION_H
#define ISOLATION_H

#include <string>
#include <vector>

// The boundary between the program on the virtual line and the machine's
// own I2C buses, which holds whatever the program does: this process and
// all it starts run in a private mount namespace (in a user namespace of
// their own where this is no root) whose /dev holds none of the machine's
// i2c-dev nodes, so that no path, no system call made directly, no static
// program and no child that drops the preload finds a real bus there.
namespace isolation {

// Closes every descriptor above 2 that this process has from outside and
// that leads to the machine's own buses whatever namespace it is used in:
// a real i2c-dev node, or a directory of the machine's device file system
// (in which an openat() would find them). One line for each, saying which.
std::vector<std::string> closeOutsideDescriptors();

// Enters the namespace. It must be the process's only thread. Empty when
// done, else why it could not be done: then the machine's /dev is left in
// place, though the process may already be in the new namespaces.
std::string hideRealNodes();

// Puts the testbed's node `node` (a file) at /dev/i2c-`line` in the
// namespace, so that any path to that name leads to the virtual line.
// Empty when done, else why not.
std::string showNode(const std::string &node, int line);

}  // namespace isolation

#endif
