// SPDX-License-Identifier: MIT
#ifndef WITHOUTDACOVERRIDE_H
#define WITHOUTDACOVERRIDE_H

// While the object lives, the calling thread opens files as a user without
// privileges would: root's CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave
// its effective set, so that a file's mode counts for it too. They stay
// permitted and come back when the object goes. Capabilities belong to the
// thread; the rest of the process keeps its own. A process without them
// loses nothing.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class WithoutDacOverride
{
public:
    WithoutDacOverride()
    {
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {saved[0], saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active = syscall(SYS_capset, &header, dropped) == 0;
    }
    ~WithoutDacOverride()
    {
        if (active)
            syscall(SYS_capset, &header, saved);
    }
    WithoutDacOverride(const WithoutDacOverride &) = delete;
    WithoutDacOverride &operator=(const WithoutDacOverride &) = delete;

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool active = false;
};

#endif
