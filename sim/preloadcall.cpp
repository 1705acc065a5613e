// SPDX-License-Identifier: MIT
// The calls of lcd1602-virtual's preload library for one open file: each
// i2c-dev call of the program arrives with all it needs (the file's
// address and flags as the program's process holds them, the data it
// writes, room for what it reads) and its answer goes back in place, so
// that a call takes one exchange with the display.
#include "i2cdev.h"

#include "adapter.h"
#include "preloadcall.h"

#include <cstring>

namespace sim {

void Client::preloadCall(preload_call &call, uint8_t *body, std::size_t length, Nanos start, Nanos &wireEnd)
{
    // The process keeps the file's selection: after a fork each process
    // has its own connection, and both still address what the file had
    // selected.
    address = int(call.address);
    pec = call.flags & PRELOAD_PEC;
    tenBit = call.flags & PRELOAD_TENBIT;
    long result = -EPROTO;
    switch (call.kind) {
    case PRELOAD_READ:
    case PRELOAD_WRITE:
        if (call.value == length && length <= MAX_MESSAGE) {
            std::vector<uint8_t> data(body, body + length);
            result = message(call.kind == PRELOAD_READ, data, start, wireEnd);
            if (result > 0 && call.kind == PRELOAD_READ)
                memcpy(body, data.data(), size_t(result));
        }
        break;
    case PRELOAD_CONTROL:
        if (length == 0)
            result = control(call.request, call.value);
        break;
    case PRELOAD_FUNCS:
        call.value = FUNCTIONALITY;
        result = 0;
        break;
    case PRELOAD_SMBUS:
        result = preloadSmbus(body, length, start, wireEnd);
        break;
    case PRELOAD_RDWR:
        result = preloadCombined(body, length, call.value, start, wireEnd);
        break;
    }
    call.address = uint32_t(address);
    call.flags = (pec ? PRELOAD_PEC : 0) | (tenBit ? PRELOAD_TENBIT : 0);
    call.result = result;
}

// I2C_SMBUS: the request and a copy of its data, which takes back what was read.
long Client::preloadSmbus(uint8_t *body, std::size_t length, Nanos start, Nanos &wireEnd)
{
    preload_smbus s;
    if (length != sizeof s)
        return -EPROTO;
    memcpy(&s, body, sizeof s);
    SmbusRequest r;
    r.readWrite = s.readWrite;
    r.command = s.command;
    r.size = s.size;
    static_assert(sizeof s.data == sizeof r.data.block, "the call carries a whole union i2c_smbus_data");
    memcpy(r.data.block, s.data, sizeof s.data);
    const long result = smbus(r, s.hasData, start, wireEnd);
    memcpy(s.data, r.data.block, sizeof s.data);
    memcpy(body, &s, sizeof s);
    return result;
}

// I2C_RDWR: `count` messages, their table and then their bytes; what the
// read messages received goes back in their place.
long Client::preloadCombined(uint8_t *body, std::size_t length, std::uint64_t count, Nanos start,
                             Nanos &wireEnd)
{
    if (count == 0 || count > MAX_MESSAGES)
        return -EINVAL;
    std::size_t offset = count * sizeof(preload_message);
    if (length < offset)
        return -EPROTO;
    std::vector<Message> msgs(count);
    std::vector<std::size_t> at(count);
    for (std::size_t i = 0; i < count; ++i) {
        preload_message m;
        memcpy(&m, body + i * sizeof m, sizeof m);
        if (m.length > MAX_MESSAGE)
            return -EINVAL;
        if (length - offset < m.length)
            return -EPROTO;
        msgs[i].address = m.address;
        msgs[i].flags = m.flags;
        msgs[i].data.assign(body + offset, body + offset + m.length);
        at[i] = offset;
        offset += m.length;
        if (receivesLengthWithoutRoom(msgs[i]))
            return -EINVAL;
    }
    if (offset != length)
        return -EPROTO;
    const int result = adapter.transfer(msgs, start, wireEnd);
    if (result >= 0)
        for (std::size_t i = 0; i < count; ++i)
            if ((msgs[i].flags & I2C_M_RD) && !msgs[i].data.empty())
                memcpy(body + at[i], msgs[i].data.data(), msgs[i].data.size());
    return result;
}

}  // namespace sim
