// SPDX-License-Identifier: MIT
#ifndef PROCESSTREE_H
#define PROCESSTREE_H

#include <sys/types.h>

// The processes started from this one, however deep, read from /proc. With
// this process their subreaper, a process whose parent ends becomes its
// child, so each of them is a child here or a descendant of one.
namespace processtree {

// Makes this process the subreaper of its descendants; false if it cannot.
bool becomeSubreaper();

// Sends `signal` to every process whose chain of parents leads to this one.
void signalAll(int signal);

// Reaps the children that have ended, all but `owned` (0 for none), whose
// status its owner collects. True while any child is left, `owned` included.
bool reapChildren(pid_t owned);

}  // namespace processtree

#endif
