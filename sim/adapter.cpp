// SPDX-License-Identifier: MIT
// The adapter of a simulated bus line: the messages of one transfer go to
// the devices at their addresses, byte by byte, each byte at the moment it
// would be acknowledged on the wire; a message to an address where nothing
// answers ends the transfer with ENXIO, as a real adapter reports a NACK.
#include "sim/bus.h"

#include "i2cmessage.h"

#include <linux/i2c.h>

#include <algorithm>

namespace sim {

namespace {

// Message flags that only adapters with protocol mangling, NOSTART, 10-bit
// addresses or block reads of the device's length carry out.
constexpr unsigned UNSUPPORTED_FLAGS = I2C_M_TEN | I2C_M_RECV_LEN | I2C_M_NO_RD_ACK | I2C_M_IGNORE_NAK
                                       | I2C_M_REV_DIR_ADDR | I2C_M_NOSTART | I2C_M_STOP;

// Bit times of a message: START (or repeated START), the address byte and
// each data byte with its acknowledge; STOP after the last message.
constexpr int START_BITS = 1;
constexpr int BYTE_BITS = 9;
constexpr int STOP_BITS = 1;

}  // namespace

int Bus::transfer(Line &l, std::vector<Message> &msgs, Nanos &wireEnd)
{
    for (const Message &m : msgs)
        if (m.flags & UNSUPPORTED_FLAGS)
            return -EOPNOTSUPP;

    const Nanos bit = bitsPerSecond ? 1000000000 / bitsPerSecond : 0;
    Nanos wire = bit ? std::max(now(), l.wireFree) : 0;
    // With wire timing each byte is taken at its acknowledge; without it,
    // as the request is answered.
    auto byteTime = [&] { return bit ? wire : now(); };
    auto failed = [&](const Message &m, int error) {
        const bool read = m.flags & I2C_M_RD;
        const Transfer::Kind kind = m.data.empty() ? Transfer::Quick : read ? Transfer::Receive : Transfer::Send;
        const int value = m.data.empty() ? int(read) : read ? -1 : m.data[0];
        record({kind, byteTime(), l.number, m.address, value, error});
        wire += STOP_BITS * bit;
        l.wireFree = wire;
        wireEnd = wire;
        return -error;
    };

    if (l.failAfter == 0) {
        // A window of failures ends with its last transfer.
        if (l.failCount > 0 && --l.failCount == 0)
            l.failAfter = -1;
        return failed(msgs.front(), l.failError);
    }
    if (l.failAfter > 0)
        --l.failAfter;

    for (Message &m : msgs) {
        const bool read = m.flags & I2C_M_RD;
        wire += (START_BITS + BYTE_BITS) * bit;
        auto d = l.devices.find(m.address);
        if (d == l.devices.end())
            return failed(m, ENXIO);      // no acknowledge at that address
        Device &device = *d->second;
        if (m.data.empty())
            record({Transfer::Quick, byteTime(), l.number, m.address, int(read), 0});
        for (uint8_t &byte : m.data) {
            wire += BYTE_BITS * bit;
            const Nanos t = byteTime();
            if (read)
                byte = device.receiveByte(t);
            else
                device.sendByte(byte, t);
            record({read ? Transfer::Receive : Transfer::Send, t, l.number, m.address, byte, 0});
        }
    }
    wire += STOP_BITS * bit;
    l.wireFree = wire;
    wireEnd = wire;
    return int(msgs.size());
}

}  // namespace sim
