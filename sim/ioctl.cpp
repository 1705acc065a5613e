// SPDX-License-Identifier: MIT
// The i2c-dev interface of /dev/i2c-N for one open file: its ioctls, read()
// and write(), answered as the kernel's i2c-dev answers them for an
// ordinary I2C adapter (plain I2C and the SMBus transactions emulated on
// it), with the same checks and error numbers.
#include "i2cdev.h"

#include "adapter.h"
#include "i2cmessage.h"
#include "smbus.h"

#include <umockdev.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace sim {

namespace {

// What the adapter can do, as I2C_FUNCS reports it: plain I2C messages and
// the SMBus transactions that the kernel emulates with them. No 10-bit
// addresses, no block reads whose length the device gives.
constexpr unsigned long ADAPTER_FUNCTIONALITY = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;

// i2c-dev's limits: bytes in one message or one read() or write(), and
// messages in one I2C_RDWR.
constexpr std::size_t MAX_MESSAGE = 8192;
constexpr unsigned MAX_MESSAGES = I2C_RDWR_IOCTL_MAX_MSGS;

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

// I2C_FUNCS: the argument points to an unsigned long that receives the
// adapter's functionality bits.
int functionality(UMockdevIoctlData *arg)
{
    int error = 0;
    g_autoptr(UMockdevIoctlData) out = resolved(arg, 0, sizeof(unsigned long), &error);
    if (!out)
        return error;
    const unsigned long funcs = ADAPTER_FUNCTIONALITY;
    memcpy(out->data, &funcs, sizeof funcs);
    return 0;
}

}  // namespace

long Client::ioctl(unsigned long request, UMockdevIoctlData *arg, Nanos &wireEnd)
{
    switch (request) {
    case I2C_SLAVE:
        return -selectAddress(arg, false);
    case I2C_SLAVE_FORCE:
        return -selectAddress(arg, true);
    case I2C_TENBIT:
        // Only a flag of the file, as in the kernel; the adapter has no
        // I2C_FUNC_10BIT_ADDR and refuses the transfers that carry it.
        tenBit = argument(arg) != 0;
        return 0;
    case I2C_PEC:
        pec = argument(arg) != 0;
        return 0;
    case I2C_RETRIES:
        // Kept by the kernel for the adapter; a simulated wire never loses arbitration.
        return argument(arg) > INT_MAX ? -EINVAL : 0;
    case I2C_TIMEOUT:
        // In units of 10 ms; a simulated transfer never times out.
        return argument(arg) > INT_MAX / 10 ? -EINVAL : 0;
    case I2C_FUNCS:
        return -functionality(arg);
    case I2C_RDWR:
        return combinedTransfer(arg, wireEnd);
    case I2C_SMBUS:
        return smbusRequest(arg, wireEnd);
    default:
        return -ENOTTY;
    }
}

unsigned Client::messageFlags() const
{
    return tenBit ? I2C_M_TEN : 0;
}

// I2C_SLAVE and I2C_SLAVE_FORCE: the argument is the address itself.
int Client::selectAddress(UMockdevIoctlData *arg, bool force)
{
    const unsigned long requested = argument(arg);
    const int error = adapter.select(requested, force, tenBit);
    if (!error)
        address = int(requested);
    return error;
}

// I2C_SMBUS: the argument points to a struct i2c_smbus_ioctl_data in the
// client's memory, whose `data` points to a union i2c_smbus_data for every
// transaction but Quick and Send Byte. The request becomes I2C messages as
// in the kernel.
int Client::smbusRequest(UMockdevIoctlData *arg, Nanos &wireEnd)
{
    int error = 0;
    // resolve() hands out a reference of its own; the argument keeps
    // another until the reply has been written back.
    g_autoptr(UMockdevIoctlData) msg = resolved(arg, 0, sizeof(i2c_smbus_ioctl_data), &error);
    if (!msg)
        return -error;
    const auto *ioctlData = reinterpret_cast<const i2c_smbus_ioctl_data *>(msg->data);
    SmbusRequest r;
    r.address = address;
    r.pec = pec;
    r.readWrite = ioctlData->read_write;
    r.command = ioctlData->command;
    r.size = ioctlData->size;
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
        return adapter.transfer(msgs, wireEnd);
    };
    if (r.size == I2C_SMBUS_QUICK || (r.size == I2C_SMBUS_BYTE && r.readWrite == I2C_SMBUS_WRITE))
        return smbusTransfer(r, run);

    if (!ioctlData->data)
        return -EINVAL;
    size_t dataSize = sizeof r.data.block;
    if (r.size == I2C_SMBUS_BYTE || r.size == I2C_SMBUS_BYTE_DATA)
        dataSize = sizeof r.data.byte;
    else if (r.size == I2C_SMBUS_WORD_DATA || r.size == I2C_SMBUS_PROC_CALL)
        dataSize = sizeof r.data.word;
    g_autoptr(UMockdevIoctlData) data =
        resolved(msg, offsetof(i2c_smbus_ioctl_data, data), dataSize, &error);
    if (!data)
        return -error;
    memcpy(&r.data, data->data, dataSize);
    const bool reply = r.size == I2C_SMBUS_PROC_CALL || r.size == I2C_SMBUS_BLOCK_PROC_CALL
                       || r.readWrite == I2C_SMBUS_READ;
    if (r.size == I2C_SMBUS_I2C_BLOCK_BROKEN) {
        // The old I2C block convention: a read takes 32 bytes.
        r.size = I2C_SMBUS_I2C_BLOCK_DATA;
        if (r.readWrite == I2C_SMBUS_READ)
            r.data.block[0] = I2C_SMBUS_BLOCK_MAX;
    }
    const int result = smbusTransfer(r, run);
    if (result == 0 && reply)
        memcpy(data->data, &r.data, dataSize);
    return result;
}

// I2C_RDWR: the argument points to a struct i2c_rdwr_ioctl_data, whose
// `msgs` point to `nmsgs` struct i2c_msg, each with its own address, flags
// and buffer. All of them go out as one transfer; the result is the
// number of messages.
int Client::combinedTransfer(UMockdevIoctlData *arg, Nanos &wireEnd)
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
        // A length that the device sends first needs room for a whole SMBus block.
        if ((m.flags & I2C_M_RECV_LEN)
            && (!(m.flags & I2C_M_RD) || m.len < 1 || msgs[i].data[0] < 1
                || m.len < msgs[i].data[0] + I2C_SMBUS_BLOCK_MAX))
            error = EINVAL;
    }
    if (error) {
        release();
        return -error;
    }
    const int result = adapter.transfer(msgs, wireEnd);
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
    Message m;
    m.address = address;
    m.flags = (read ? I2C_M_RD : 0) | messageFlags();
    const size_t count = std::min(size_t(buffer->data_len), MAX_MESSAGE);
    m.data.assign(buffer->data, buffer->data + count);
    std::vector<Message> msgs{m};
    const int result = adapter.transfer(msgs, wireEnd);
    if (result < 0)
        return result;
    if (read)
        memcpy(buffer->data, msgs[0].data.data(), count);
    return long(count);
}

}  // namespace sim
