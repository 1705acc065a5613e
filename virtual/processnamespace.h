// SPDX-License-Identifier: MIT
#ifndef PROCESSNAMESPACE_H
#define PROCESSNAMESPACE_H

#include <string>

// The display and the program's tree in a PID namespace of their own, with
// a /proc of that namespace, so that no process outside has a number there
// (no /proc/PID/root of one leads to its files). The display goes on as the
// namespace's first process, the reaper of every orphan of the tree; the
// process that the user started stays outside, passes the termination
// signals on and ends with the display's status. Should that one be
// killed, the display is told with SIGTERM and ends the program and its
// own files in order.
namespace processnamespace {

// Must be called while the process has its only thread, after
// isolation::hideRealNodes: its mounts are then the machine's slaves, so the
// /proc mounted for the namespace stays in it even where the machine's
// mounts are shared. In the new first
// process: returns empty, having entered `cgroup` first where one is given
// (`cgroupWhy` says why not where it could not). Where the system allows
// no such namespace: returns why not, in this process, which goes on as it
// was; `limited` says whether that was for the limit of processes or of
// memory. The process outside never returns: once the display has ended
// it removes `cgroup` and ends with the display's status.
std::string enter(const std::string &cgroup, std::string *cgroupWhy, bool *limited);

}  // namespace processnamespace

#endif
