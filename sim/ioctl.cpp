// SPDX-License-Identifier: MIT
// The i2c-dev interface of /dev/i2c-N for one open file: its ioctls, read()
// and write(), answered as the kernel's i2c-dev answers them for an
// ordinary I2C adapter (plain I2C and the SMBus transactions emulated on
// it), with the same checks and error numbers. Here as umockdev hands the
// requests over: the program's memory is read where a request points into
// it, and what was read is written back there.
#include "i2cdev.h"

#include "adapter.h"

#include <umockdev.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace sim {

namespace {

unsigned long argument(const UMockdevIoctlData *arg)
{
    unsigned long value = 0;
    memcpy(&value, arg->data, std::min<size_t>(sizeof value, size_t(arg->data_len)));
    return value;
}

// The memory that a pointer at `offset` of `data` points to in the client,
// or nullptr (and *error EFAULT) when it cannot be read.
UMockdevIoctlData *resolved(UMockdevIoctlData *data, size_t offset, size_t length, int *error)
{
    GError *gerror = nullptr;
    UMockdevIoctlData *r = umockdev_ioctl_data_resolve(data, offset, length, &gerror);
    g_clear_error(&gerror);
    if (!r)
        *error = EFAULT;
    return r;
}

// The bytes of the union i2c_smbus_data that an I2C_SMBUS request reads
// from the program, as i2c-dev takes them; 0 when it reads none: Quick and
// Send Byte use no data, and a request that i2c-dev refuses reads nothing.
size_t smbusDataSize(const SmbusRequest &r)
{
    if (r.readWrite != I2C_SMBUS_READ && r.readWrite != I2C_SMBUS_WRITE)
        return 0;
    switch (r.size) {
    case I2C_SMBUS_BYTE:
        return r.readWrite == I2C_SMBUS_READ ? sizeof r.data.byte : 0;
    case I2C_SMBUS_BYTE_DATA:
        return sizeof r.data.byte;
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
        return sizeof r.data.word;
    case I2C_SMBUS_BLOCK_DATA:
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA:
    case I2C_SMBUS_BLOCK_PROC_CALL:
        return sizeof r.data.block;
    default:
        return 0;
    }
}

}  // namespace

// A length that the device sends first needs room for a whole SMBus block.
bool Client::receivesLengthWithoutRoom(const Message &m)
{
    return (m.flags & I2C_M_RECV_LEN)
           && (!(m.flags & I2C_M_RD) || m.data.empty() || m.data[0] < 1
               || m.data.size() < m.data[0] + std::size_t(I2C_SMBUS_BLOCK_MAX));
}

long Client::ioctl(unsigned long request, UMockdevIoctlData *arg, Nanos &wireEnd)
{
    switch (request) {
    case I2C_FUNCS:
        return functionality(arg);
    case I2C_RDWR:
        return combinedTransfer(arg, wireEnd);
    case I2C_SMBUS:
        return smbusRequest(arg, wireEnd);
    default:
        return control(request, argument(arg));
    }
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
long Client::message(bool read, std::vector<uint8_t> &data, Nanos start, Nanos &wireEnd)
{
    std::vector<Message> msgs{{address, (read ? unsigned(I2C_M_RD) : 0U) | messageFlags(), std::move(data)}};
    const int result = adapter.transfer(msgs, start, wireEnd);
    data = std::move(msgs[0].data);
    return result < 0 ? result : long(data.size());
}

// I2C_SMBUS once its data has been read (`hasData`: the program gave a data
// pointer): it becomes I2C messages as in the kernel, and r.data holds what
// was read.
long Client::smbus(SmbusRequest &r, bool hasData, Nanos start, Nanos &wireEnd)
{
    r.address = address;
    r.pec = pec;
    switch (r.size) {
    case I2C_SMBUS_QUICK:
    case I2C_SMBUS_BYTE:
    case I2C_SMBUS_BYTE_DATA:
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
    case I2C_SMBUS_BLOCK_DATA:
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA:
    case I2C_SMBUS_BLOCK_PROC_CALL:
        break;
    default:
        return -EINVAL;
    }
    if (r.readWrite != I2C_SMBUS_READ && r.readWrite != I2C_SMBUS_WRITE)
        return -EINVAL;
    auto run = [&](std::vector<Message> &msgs) {
        for (Message &m : msgs)
            m.flags |= messageFlags();
        return adapter.transfer(msgs, start, wireEnd);
    };
    if (r.size == I2C_SMBUS_QUICK || (r.size == I2C_SMBUS_BYTE && r.readWrite == I2C_SMBUS_WRITE))
        return smbusTransfer(r, run);
    if (!hasData)
        return -EINVAL;
    if (r.size == I2C_SMBUS_I2C_BLOCK_BROKEN) {
        // The old I2C block convention: a read takes 32 bytes.
        r.size = I2C_SMBUS_I2C_BLOCK_DATA;
        if (r.readWrite == I2C_SMBUS_READ)
            r.data.block[0] = I2C_SMBUS_BLOCK_MAX;
    }
    return smbusTransfer(r, run);
}

// I2C_FUNCS: the argument points to an unsigned long that receives the
// adapter's functionality bits.
long Client::functionality(UMockdevIoctlData *arg)
{
    int error = 0;
    g_autoptr(UMockdevIoctlData) out = resolved(arg, 0, sizeof(unsigned long), &error);
    if (!out)
        return -error;
    const unsigned long funcs = FUNCTIONALITY;
    memcpy(out->data, &funcs, sizeof funcs);
    return 0;
}

// I2C_SMBUS: the argument points to a struct i2c_smbus_ioctl_data in the
// client's memory, whose `data` points to a union i2c_smbus_data for every
// transaction but Quick and Send Byte.
long Client::smbusRequest(UMockdevIoctlData *arg, Nanos &wireEnd)
{
    int error = 0;
    // resolve() hands out a reference of its own; the argument keeps
    // another until the reply has been written back.
    g_autoptr(UMockdevIoctlData) msg = resolved(arg, 0, sizeof(i2c_smbus_ioctl_data), &error);
    if (!msg)
        return -error;
    const auto *ioctlData = reinterpret_cast<const i2c_smbus_ioctl_data *>(msg->data);
    SmbusRequest r;
    r.readWrite = ioctlData->read_write;
    r.command = ioctlData->command;
    r.size = ioctlData->size;
    const size_t dataSize = smbusDataSize(r);
    g_autoptr(UMockdevIoctlData) data = nullptr;
    if (dataSize && ioctlData->data) {
        data = resolved(msg, offsetof(i2c_smbus_ioctl_data, data), dataSize, &error);
        if (!data)
            return -error;
        memcpy(&r.data, data->data, dataSize);
    }
    const bool reply = r.size == I2C_SMBUS_PROC_CALL || r.size == I2C_SMBUS_BLOCK_PROC_CALL
                       || r.readWrite == I2C_SMBUS_READ;
    const long result = smbus(r, data != nullptr, adapter.now(), wireEnd);
    if (result == 0 && reply && data)
        memcpy(data->data, &r.data, dataSize);
    return result;
}

// I2C_RDWR: the argument points to a struct i2c_rdwr_ioctl_data, whose
// `msgs` point to `nmsgs` struct i2c_msg, each with its own address, flags
// and buffer. All of them go out as one transfer; the result is the
// number of messages.
long Client::combinedTransfer(UMockdevIoctlData *arg, Nanos &wireEnd)
{
    int error = 0;
    g_autoptr(UMockdevIoctlData) set = resolved(arg, 0, sizeof(i2c_rdwr_ioctl_data), &error);
    if (!set)
        return -error;
    const auto *rdwr = reinterpret_cast<const i2c_rdwr_ioctl_data *>(set->data);
    if (!rdwr->msgs || rdwr->nmsgs == 0 || rdwr->nmsgs > MAX_MESSAGES)
        return -EINVAL;
    const unsigned count = rdwr->nmsgs;
    g_autoptr(UMockdevIoctlData) table =
        resolved(set, offsetof(i2c_rdwr_ioctl_data, msgs), count * sizeof(i2c_msg), &error);
    if (!table)
        return -error;

    std::vector<Message> msgs(count);
    std::vector<UMockdevIoctlData *> buffers(count, nullptr);
    auto release = [&] {
        for (UMockdevIoctlData *b : buffers)
            if (b)
                g_object_unref(b);
    };
    for (unsigned i = 0; i < count && !error; ++i) {
        const auto &m = reinterpret_cast<const i2c_msg *>(table->data)[i];
        if (m.len > MAX_MESSAGE) {
            error = EINVAL;
            break;
        }
        msgs[i].address = m.addr;
        msgs[i].flags = m.flags;
        msgs[i].data.resize(m.len);
        if (m.len) {
            buffers[i] = resolved(table, i * sizeof(i2c_msg) + offsetof(i2c_msg, buf), m.len, &error);
            if (!buffers[i])
                break;
            memcpy(msgs[i].data.data(), buffers[i]->data, m.len);
        }
        if (receivesLengthWithoutRoom(msgs[i]))
            error = EINVAL;
    }
    if (error) {
        release();
        return -error;
    }
    const int result = adapter.transfer(msgs, adapter.now(), wireEnd);
    if (result >= 0)
        for (unsigned i = 0; i < count; ++i)
            if ((msgs[i].flags & I2C_M_RD) && buffers[i])
                memcpy(buffers[i]->data, msgs[i].data.data(), msgs[i].data.size());
    release();
    return result;
}

// read() and write() on the node: one message of the buffer's length, at
// most 8192 bytes, to the selected address. The result is the number of
// bytes.
long Client::readWrite(UMockdevIoctlData *buffer, bool read, Nanos &wireEnd)
{
    const size_t count = std::min(size_t(buffer->data_len), MAX_MESSAGE);
    std::vector<uint8_t> data;
    if (count)
        data.assign(buffer->data, buffer->data + count);
    const long result = message(read, data, adapter.now(), wireEnd);
    if (result > 0 && read)
        memcpy(buffer->data, data.data(), size_t(result));
    return result;
}

}  // namespace sim
