// SPDX-License-Identifier: MIT
// One open file of /dev/i2c-N: its calls answered as the kernel's i2c-dev
// answers them for an ordinary I2C adapter (plain I2C and the SMBus
// transactions emulated on it), with the same checks and error numbers,
// once the client's side has read the program's memory (i2ccall.c).
#include "i2cdev.h"

#include "adapter.h"

#include <climits>
#include <cstring>
#include <fcntl.h>

namespace sim {

void Client::call(i2ccall &h, const uint8_t *body, std::vector<uint8_t> &answer, Wire &wire)
{
    long result = -EPROTO;
    switch (h.kind) {
    case I2CCALL_READ:
    case I2CCALL_WRITE: {
        const bool read = h.kind == I2CCALL_READ;
        if (h.value > I2CCALL_MAX_MESSAGE || h.length != (read ? 0 : h.value))
            break;
        // The open mode, as the kernel checks it before any driver.
        result = i2cdev_mode_check(mode, !read);
        if (result != 0)
            break;
        std::vector<uint8_t> data = read ? std::vector<uint8_t>(h.value) : std::vector<uint8_t>(body, body + h.length);
        result = message(read, data, wire);
        if (read && result > 0)
            answer.assign(data.begin(), data.begin() + result);
        break;
    }
    case I2CCALL_CONTROL:
        if (h.length == 0)
            result = control(h.request, h.value);
        break;
    case I2CCALL_FUNCS:
        h.value = FUNCTIONALITY;
        result = 0;
        break;
    case I2CCALL_SMBUS: {
        // The copy of the data always comes back, what was read in it.
        i2ccall_smbus s{};
        if (h.length == sizeof s) {
            memcpy(&s, body, sizeof s);
            result = smbus(s, wire);
        }
        answer.assign(reinterpret_cast<const uint8_t *>(&s), reinterpret_cast<const uint8_t *>(&s) + sizeof s);
        break;
    }
    case I2CCALL_RDWR:
        result = combined(body, h.length, h.value, answer, wire);
        break;
    }
    h.result = result;
}

void Client::write(const uint8_t *data, std::size_t length, Wire &wire)
{
    std::vector<uint8_t> bytes(data, data + std::min<std::size_t>(length, I2CCALL_MAX_MESSAGE));
    if (mode != O_RDONLY)
        message(false, bytes, wire);
}

// The ioctls whose argument is a number.
long Client::control(unsigned long request, unsigned long value)
{
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        const int error = adapter.select(value, request == I2C_SLAVE_FORCE, tenBit);
        if (!error)
            address = int(value);
        return -error;
    }
    case I2C_TENBIT:
        // Only a flag of the file, as in the kernel; the adapter has no
        // I2C_FUNC_10BIT_ADDR and refuses the transfers that carry it.
        tenBit = value != 0;
        return 0;
    case I2C_PEC:
        pec = value != 0;
        return 0;
    case I2C_RETRIES:
        // Kept by the kernel for the adapter; a simulated wire never loses arbitration.
        return value > INT_MAX ? -EINVAL : 0;
    case I2C_TIMEOUT:
        // In units of 10 ms; a simulated transfer never times out.
        return value > INT_MAX / 10 ? -EINVAL : 0;
    default:
        return -ENOTTY;
    }
}

// I2C_TENBIT: the file's messages carry I2C_M_TEN, as the kernel gives
// them the client's flag.
unsigned Client::messageFlags() const
{
    return tenBit ? I2C_M_TEN : 0;
}

// One message of read() or write(), to the selected address: the number of
// bytes, the bytes read in `data`.
long Client::message(bool read, std::vector<uint8_t> &data, Wire &wire)
{
    std::vector<Message> msgs{{address, (read ? unsigned(I2C_M_RD) : 0U) | messageFlags(), std::move(data)}};
    const int result = adapter.transfer(msgs, wire.start, wire.begin, wire.end);
    data = std::move(msgs[0].data);
    return result < 0 ? result : long(data.size());
}

// I2C_SMBUS: it becomes I2C messages as in the kernel, and the copy of the
// data holds what was read.
long Client::smbus(i2ccall_smbus &s, Wire &wire)
{
    const int refused = i2ccall_smbus_check(s.readWrite, s.size);
    if (refused)
        return refused;
    SmbusRequest r;
    r.address = address;
    r.pec = pec;
    r.readWrite = s.readWrite;
    r.command = s.command;
    r.size = s.size;
    static_assert(sizeof s.data == sizeof r.data.block, "the call carries a whole union i2c_smbus_data");
    memcpy(r.data.block, s.data, sizeof s.data);
    auto run = [&](std::vector<Message> &msgs) {
        for (Message &m : msgs)
            m.flags |= messageFlags();
        return adapter.transfer(msgs, wire.start, wire.begin, wire.end);
    };
    if (i2ccall_smbus_uses_data(r.readWrite, r.size)) {
        if (!s.hasData)
            return -EINVAL;
        if (r.size == I2C_SMBUS_I2C_BLOCK_BROKEN) {
            // The old I2C block convention: a read takes 32 bytes.
            r.size = I2C_SMBUS_I2C_BLOCK_DATA;
            if (r.readWrite == I2C_SMBUS_READ)
                r.data.block[0] = I2C_SMBUS_BLOCK_MAX;
        }
    }
    const long result = smbusTransfer(r, run);
    memcpy(s.data, r.data.block, sizeof s.data);
    return result;
}

// I2C_RDWR: `count` messages, their table and then their bytes; what the
// read messages received goes back, the last first.
long Client::combined(const uint8_t *body, std::size_t length, std::uint64_t count, std::vector<uint8_t> &answer,
                      Wire &wire)
{
    if (count == 0 || count > I2CCALL_MAX_MESSAGES)
        return -EINVAL;
    std::vector<i2ccall_message> table(count);
    if (length < count * sizeof(i2ccall_message))
        return -EPROTO;
    memcpy(table.data(), body, count * sizeof(i2ccall_message));
    if (i2ccall_rdwr_body(table.data(), uint32_t(count)) != length)
        return -EPROTO;
    std::vector<Message> msgs(count);
    std::size_t offset = count * sizeof(i2ccall_message);
    for (std::size_t i = 0; i < count; ++i) {
        msgs[i].address = table[i].address;
        msgs[i].flags = table[i].flags;
        msgs[i].data.assign(body + offset, body + offset + table[i].length);
        offset += table[i].length;
        if (i2ccall_receives_length_without_room(table[i].flags, table[i].length,
                                                 table[i].length ? msgs[i].data[0] : 0))
            return -EINVAL;
    }
    const int result = adapter.transfer(msgs, wire.start, wire.begin, wire.end);
    if (result >= 0)
        for (std::size_t i = count; i-- > 0;)
            if (msgs[i].flags & I2C_M_RD)
                answer.insert(answer.end(), msgs[i].data.begin(), msgs[i].data.end());
    return result;
}

}  // namespace sim
