// SPDX-License-Identifier: MIT
#ifndef DEVICECGROUP_H
#define DEVICECGROUP_H

#include <string>

// A cgroup of the display's own beside the one it runs in, whose processes
// the kernel refuses every i2c-dev character device (major 89), however
// they reach one: with the version 1 device controller's deny list where
// that is mounted, else with a device program (BPF_PROG_TYPE_CGROUP_DEVICE)
// attached to a cgroup of version 2, as container runtimes do. Only root
// may make one. Named lcd1602-virtual-PID; one left by a display that was
// killed holds no process and is removed by the next display's start.
namespace devicecgroup {

// Makes the cgroup: its path, or empty and `why` not.
std::string make(std::string *why);
// Moves this process (and so all it starts from now on) into `cgroup`:
// empty when done, else why not.
std::string join(const std::string &cgroup);
// Removes `cgroup` once the processes in it have gone.
void remove(const std::string &cgroup);

}  // namespace devicecgroup

#endif
