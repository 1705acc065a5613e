// SPDX-License-Identifier: MIT
// SMBus on an I2C adapter: the messages that each SMBus transaction becomes,
// the packet error check, and the results read back, as the kernel's SMBus
// layer makes them for an adapter without SMBus support of its own.
#include "smbus.h"

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// SMBus packet error check: CRC-8 with polynomial x^8 + x^2 + x + 1 over the
// address byte and every byte after it.
uint8_t crc8(uint8_t crc, const uint8_t *p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        unsigned data = unsigned(crc ^ p[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            if (data & 0x8000)
                data ^= 0x1070U << 3;
            data <<= 1;
        }
        crc = uint8_t(data >> 8);
    }
    return crc;
}

// The check over one message: its address byte with the read bit, then its data.
uint8_t messagePec(uint8_t crc, const Message &m, std::size_t length)
{
    const uint8_t address = uint8_t(m.address << 1 | ((m.flags & I2C_M_RD) ? 1 : 0));
    crc = crc8(crc, &address, 1);
    return crc8(crc, m.data.data(), length);
}

bool isBlockWithLength(const SmbusRequest &r)
{
    return r.size == I2C_SMBUS_I2C_BLOCK_DATA || r.size == I2C_SMBUS_BLOCK_PROC_CALL
           || (r.size == I2C_SMBUS_BLOCK_DATA && r.readWrite == I2C_SMBUS_WRITE);
}

}  // namespace

int smbusTransfer(SmbusRequest &r, const std::function<int(std::vector<Message> &)> &transfer)
{
    // A block length outside 1 to 32 is refused before anything is sent.
    if (isBlockWithLength(r) && (r.data.block[0] == 0 || r.data.block[0] > I2C_SMBUS_BLOCK_MAX))
        return -EINVAL;

    // A write message that starts with the command byte, and the read
    // message that may follow it.
    std::vector<Message> msgs(2);
    for (Message &m : msgs)
        m.address = r.address;
    msgs[0].data = {r.command};
    msgs[1].flags = I2C_M_RD;
    if (r.readWrite == I2C_SMBUS_WRITE)
        msgs.resize(1);
    const uint8_t *block = r.data.block;
    switch (r.size) {
    case I2C_SMBUS_QUICK:
        // The read/write bit is the only datum.
        msgs.resize(1);
        msgs[0].data.clear();
        msgs[0].flags = r.readWrite == I2C_SMBUS_READ ? I2C_M_RD : 0;
        break;
    case I2C_SMBUS_BYTE:
        if (r.readWrite == I2C_SMBUS_READ) {
            msgs.resize(1);
            msgs[0].flags = I2C_M_RD;
        }
        break;
    case I2C_SMBUS_BYTE_DATA:
        if (r.readWrite == I2C_SMBUS_READ)
            msgs[1].data.resize(1);
        else
            msgs[0].data.push_back(r.data.byte);
        break;
    case I2C_SMBUS_WORD_DATA:
        if (r.readWrite == I2C_SMBUS_READ)
            msgs[1].data.resize(2);
        else
            msgs[0].data.insert(msgs[0].data.end(), {uint8_t(r.data.word), uint8_t(r.data.word >> 8)});
        break;
    case I2C_SMBUS_PROC_CALL:
        msgs.resize(2, msgs[0]);
        msgs[1].flags = I2C_M_RD;
        r.readWrite = I2C_SMBUS_READ;
        msgs[0].data.insert(msgs[0].data.end(), {uint8_t(r.data.word), uint8_t(r.data.word >> 8)});
        msgs[1].data.resize(2);
        break;
    case I2C_SMBUS_BLOCK_DATA:
        // Block reads take their length from the device (I2C_M_RECV_LEN),
        // which this adapter cannot do: it does not report
        // I2C_FUNC_SMBUS_READ_BLOCK_DATA.
        if (r.readWrite == I2C_SMBUS_READ)
            return -EOPNOTSUPP;
        msgs[0].data.insert(msgs[0].data.end(), block, block + block[0] + 1);
        break;
    case I2C_SMBUS_BLOCK_PROC_CALL:
        return -EOPNOTSUPP;
    case I2C_SMBUS_I2C_BLOCK_DATA:
        if (r.readWrite == I2C_SMBUS_READ)
            msgs[1].data.resize(block[0]);
        else
            msgs[0].data.insert(msgs[0].data.end(), block + 1, block + 1 + block[0]);
        break;
    default:
        return -EOPNOTSUPP;
    }

    const bool wantsPec = r.pec && r.size != I2C_SMBUS_QUICK && r.size != I2C_SMBUS_I2C_BLOCK_DATA;
    uint8_t partialPec = 0;
    if (wantsPec) {
        // A write alone carries the check as its last byte; a write before
        // a read starts the check that the read's last byte must match.
        if (!(msgs[0].flags & I2C_M_RD)) {
            if (msgs.size() == 1)
                msgs[0].data.push_back(messagePec(0, msgs[0], msgs[0].data.size()));
            else
                partialPec = messagePec(0, msgs[0], msgs[0].data.size());
        }
        if (msgs.back().flags & I2C_M_RD)
            msgs.back().data.push_back(0);
    }

    const int status = transfer(msgs);
    if (status < 0)
        return status;
    if (status != int(msgs.size()))
        return -EIO;

    Message &last = msgs.back();
    if (wantsPec && (last.flags & I2C_M_RD)) {
        const uint8_t received = last.data.back();
        last.data.pop_back();
        if (received != messagePec(partialPec, last, last.data.size()))
            return -EBADMSG;
    }

    if (r.readWrite == I2C_SMBUS_READ) {
        switch (r.size) {
        case I2C_SMBUS_BYTE:
            r.data.byte = msgs[0].data[0];
            break;
        case I2C_SMBUS_BYTE_DATA:
            r.data.byte = msgs[1].data[0];
            break;
        case I2C_SMBUS_WORD_DATA:
        case I2C_SMBUS_PROC_CALL:
            r.data.word = uint16_t(msgs[1].data[0] | msgs[1].data[1] << 8);
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            memcpy(r.data.block + 1, msgs[1].data.data(), r.data.block[0]);
            break;
        default:
            break;
        }
    }
    return 0;
}

}  // namespace sim
