// SPDX-License-Identifier: MIT
#include "memorybus.h"

#include "lcd/lcd1602.h"

#include <cerrno>

extern "C" {
#include <i2c/smbus.h>
}

namespace {

std::vector<uint8_t> sent;
long long statedMicroseconds = 0;

}  // namespace

namespace bench {

void clearRecord()
{
    // Reserved once, so that recording a byte never allocates while timed.
    if (sent.capacity() < 65536)
        sent.reserve(65536);
    sent.clear();
    statedMicroseconds = 0;
}

const std::vector<uint8_t> &sentBytes()
{
    return sent;
}

long long statedWaitMicroseconds()
{
    return statedMicroseconds;
}

}  // namespace bench

// The expander's transfers land here instead of in libi2c: each Send Byte is
// one transaction that the bus acknowledges at once.
extern "C" __s32 i2c_smbus_write_byte(int, __u8 value)
{
    sent.push_back(value);
    return 0;
}

// Nothing in the benchmark reads from the bus; a read that happens anyway
// gets what an absent device gives.
extern "C" __s32 i2c_smbus_read_byte(int)
{
    return -ENXIO;
}

namespace {

// The driver's wait in the benchmark: each wait is counted towards the
// floor and then made as the driver makes it.
void countedWait(unsigned microseconds)
{
    statedMicroseconds += microseconds;
    hd44780::timedWait(microseconds);
}

const bool waitsCounted = (hd44780::setDelay(countedWait), true);

}  // namespace
