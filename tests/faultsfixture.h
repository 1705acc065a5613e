// SPDX-License-Identifier: MIT
#ifndef FAULTSFIXTURE_H
#define FAULTSFIXTURE_H

// Helpers of the fault sweep: the process's descriptors and the bus log
// read against a rule of what may go to the bus.
#include "sim/bus.h"

#include <QString>
#include <QStringList>

#include <cstring>
#include <dirent.h>
#include <functional>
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

// The descriptors this process holds on bus device files. A simulated
// /dev/i2c-N is a pseudo-terminal; umockdev's preload also keeps a socket
// for each failed open of a device node, which this count leaves out.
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
            n += strncmp(target, "/dev/pts/", 9) == 0 || strstr(target, "/dev/i2c-") != nullptr;
        }
        closedir(d);
    }
    return n;
}

// The events of log[from, to) that `allowed` rejects, one per line, the
// first ten of them; empty when every event keeps to the rule.
inline QString breaches(const std::vector<sim::Transfer> &log, size_t from, size_t to,
                        const std::function<bool(const sim::Transfer &)> &allowed)
{
    QStringList out;
    int total = 0;
    for (size_t i = from; i < to && i < log.size(); ++i) {
        if (allowed(log[i]))
            continue;
        if (++total <= 10)
            out << QString::fromStdString(sim::describeTransfer(log[i], i));
    }
    if (total > 10)
        out << QString("... %1 more").arg(total - 10);
    return out.join('\n');
}

inline int countTransfers(const std::vector<sim::Transfer> &log, sim::Transfer::Kind kind)
{
    int n = 0;
    for (const sim::Transfer &t : log)
        n += t.kind == kind;
    return n;
}

#endif
