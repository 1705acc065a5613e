// SPDX-License-Identifier: MIT
#ifndef SIM_WIRE_H
#define SIM_WIRE_H

namespace sim::wire {

// Bit times of I2C messages on the wire: a START (or repeated START), the
// address byte and each data byte with its acknowledge; a STOP after the
// last message of a transfer.
constexpr int START_BITS = 1;
constexpr int BYTE_BITS = 9;
constexpr int STOP_BITS = 1;

// From a message's START to the acknowledge of its data byte `index` (0 the
// first), when the device takes that byte.
constexpr int bitsToByte(int index)
{
    return START_BITS + BYTE_BITS * (index + 2);
}

// A transfer of one message with `bytes` data bytes, from START to STOP.
constexpr int messageBits(int bytes)
{
    return START_BITS + BYTE_BITS * (bytes + 1) + STOP_BITS;
}

}  // namespace sim::wire

#endif
