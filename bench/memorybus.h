// SPDX-License-Identifier: MIT
#ifndef BENCH_MEMORYBUS_H
#define BENCH_MEMORYBUS_H

#include <cstdint>
#include <vector>

// What the display path asked of the bus and of the clock since the last
// clearRecord(): the bytes of every Send Byte, answered in memory instead of
// by the kernel, and the waits that the driver stated, slept for real.
namespace bench {

void clearRecord();
const std::vector<uint8_t> &sentBytes();
// Sum of the stated waits, in microseconds.
long long statedWaitMicroseconds();

}  // namespace bench

#endif
