// SPDX-License-Identifier: MIT
#ifndef DESCRIPTORS_H
#define DESCRIPTORS_H

// The process's descriptors: a test counts them before and after to find
// one left open.
#include "i2ccall.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

// The descriptors this process holds open.
inline int openDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n - 1;   // the directory's own descriptor
}

// The descriptors this process holds on bus device files: a simulated
// /dev/i2c-N is a connection to its node's socket (the preload makes the
// file one), a real node's path names it.
inline int deviceFileDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d)) {
            char target[256];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
            if (len <= 0)
                continue;
            target[len] = '\0';
            n += i2ccall_is_connection(atoi(e->d_name)) || strstr(target, "/dev/i2c-") != nullptr;
        }
        closedir(d);
    }
    return n;
}

#endif
