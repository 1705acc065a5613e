// SPDX-License-Identifier: MIT
// Linked into test programs in place of the C library's usleep, and made the
// display driver's wait before main runs: every sleep or wait that the code
// under test asks for is recorded on the live simulated bus, in order with
// the transfers, and then slept for real.
#include "sim/bus.h"
#include "lcd/lcd1602.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

extern "C" int usleep(useconds_t microseconds)
{
    sim::Bus::noteSleep(microseconds);
    timespec left{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
    return 0;
}

namespace {

// The driver's waits appear in the traces exactly as its sleeps did.
void recordedWait(unsigned microseconds)
{
    usleep(microseconds);
}

const bool waitsRecorded = (hd44780::setDelay(recordedWait), true);

}  // namespace
