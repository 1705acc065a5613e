// SPDX-License-Identifier: MIT
#include "lcd/delay.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

namespace {

constexpr long long NS_PER_US = 1000;
constexpr long long NS_PER_S = 1000000000;

// Waits up to this long are spun whole: a sleep would overrun them.
constexpr unsigned SPIN_ONLY_US = 200;
// How late the thread may run again after its timer has fired, beyond the
// timer slack.
constexpr long long WAKE_UP_NS = 100 * NS_PER_US;

long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * NS_PER_S + now.tv_nsec;
}

}  // namespace

void hd44780::timedWait(unsigned microseconds)
{
    const long long deadline = monotonicNs() + microseconds * NS_PER_US;

    if (microseconds > SPIN_ONLY_US) {
        // The kernel may fire the timer up to the thread's slack late: wake
        // up early by that and the wake-up time, and spin the rest.
        const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        const long long wakeUp = deadline - (slack > 0 ? slack : 0) - WAKE_UP_NS;
        const timespec at{time_t(wakeUp / NS_PER_S), long(wakeUp % NS_PER_S)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }

    while (monotonicNs() < deadline) {
    }
}

namespace {

hd44780::Wait wait = hd44780::timedWait;

}  // namespace

void hd44780::setDelay(Wait w)
{
    wait = w ? w : timedWait;
}

void hd44780::delay(unsigned microseconds)
{
    wait(microseconds);
}
