// SPDX-License-Identifier: MIT
// The i2c-dev interface of /dev/i2c-N: its ioctls, read() and write(),
// answered as the kernel's i2c-dev answers them for an ordinary I2C adapter
// (plain I2C and the SMBus transactions emulated on it), with the same
// checks and error numbers.
#include "sim/bus.h"

#include "i2cmessage.h"
#include "smbus.h"

#include <umockdev.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>

namespace sim {

namespace {

const char *ADDRESS_KEY = "sim-selected-address";
const char *PEC_KEY = "sim-pec";
const char *TEN_BIT_KEY = "sim-ten-bit";

// What the adapter can do, as I2C_FUNCS reports it: plain I2C messages and
// the SMBus transactions that the kernel emulates with them. No 10-bit
// addresses, no block reads whose length the device gives.
constexpr unsigned long ADAPTER_FUNCTIONALITY = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;

// i2c-dev's limits: bytes in one message or one read() or write(), and
// messages in one I2C_RDWR.
constexpr std::size_t MAX_MESSAGE = 8192;
constexpr unsigned MAX_MESSAGES = I2C_RDWR_IOCTL_MAX_MSGS;

// The address selected on a descriptor; a new descriptor has address 0
// selected, as in the kernel.
int selectedAddress(UMockdevIoctlClient *client)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(client), ADDRESS_KEY));
}

bool pecSelected(UMockdevIoctlClient *client)
{
    return g_object_get_data(G_OBJECT(client), PEC_KEY) != nullptr;
}

// I2C_TENBIT: the descriptor's messages carry I2C_M_TEN, as the kernel
// gives them the client's flag; this adapter then refuses them.
unsigned tenBitFlag(UMockdevIoctlClient *client)
{
    return g_object_get_data(G_OBJECT(client), TEN_BIT_KEY) ? I2C_M_TEN : 0;
}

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

// Waits on the monotonic clock until `deadline` (since `epoch`, in ns).
void sleepUntil(Nanos epoch, Nanos deadline)
{
    // The worker thread's own timer slack would stretch every transfer.
    static thread_local bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    (void)slackSet;
    const Nanos at = epoch + deadline;
    timespec ts{time_t(at / 1000000000), long(at % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

int Bus::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *data)
{
    auto *h = static_cast<Handler *>(data);
    return h->bus->handleIoctl(h->line, client);
}

int Bus::onRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *data)
{
    auto *h = static_cast<Handler *>(data);
    return h->bus->handleReadWrite(h->line, client, true);
}

int Bus::onWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *data)
{
    auto *h = static_cast<Handler *>(data);
    return h->bus->handleReadWrite(h->line, client, false);
}

void Bus::onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *data)
{
    auto *h = static_cast<Handler *>(data);
    h->bus->clientConnected(h->line);
}

void Bus::clientConnected(int line)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ++lines[line].opens;
    record({Transfer::Open, now(), line, -1, 0, 0});
}

void Bus::complete(UMockdevIoctlClient *client, long result, Nanos wireEnd)
{
    std::function<void()> notify;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        notify = listener;
    }
    // A real adapter returns once the STOP is on the wire.
    if (bitsPerSecond && wireEnd > now())
        sleepUntil(epoch, wireEnd);
    umockdev_ioctl_client_complete(client, result < 0 ? -1 : result, result < 0 ? int(-result) : 0);
    if (notify)
        notify();
}

bool Bus::handleIoctl(int number, UMockdevIoctlClient *client)
{
    Nanos wireEnd = 0;
    long result;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        result = ioctlRequest(lines[number], client, wireEnd);
    }
    complete(client, result, wireEnd);
    return true;
}

long Bus::ioctlRequest(Line &l, UMockdevIoctlClient *client, Nanos &wireEnd)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    switch (umockdev_ioctl_client_get_request(client)) {
    case I2C_SLAVE:
        return -selectAddress(l, client, arg, false);
    case I2C_SLAVE_FORCE:
        return -selectAddress(l, client, arg, true);
    case I2C_TENBIT:
        // Only a flag of the descriptor, as in the kernel; the adapter has
        // no I2C_FUNC_10BIT_ADDR and refuses the transfers that carry it.
        g_object_set_data(G_OBJECT(client), TEN_BIT_KEY, GINT_TO_POINTER(argument(arg) != 0));
        return 0;
    case I2C_PEC:
        g_object_set_data(G_OBJECT(client), PEC_KEY, GINT_TO_POINTER(argument(arg) != 0));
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
        return combinedTransfer(l, arg, wireEnd);
    case I2C_SMBUS:
        return smbusRequest(l, client, arg, wireEnd);
    default:
        return -ENOTTY;
    }
}

// I2C_SLAVE and I2C_SLAVE_FORCE: the argument is the address itself. Only
// the forcing variant takes an address that a kernel driver has claimed.
int Bus::selectAddress(Line &l, UMockdevIoctlClient *client, UMockdevIoctlData *arg, bool force)
{
    const unsigned long address = argument(arg);
    int error = l.selectError;
    if (!error && address > (tenBitFlag(client) ? 0x3FFUL : 0x7FUL))
        error = EINVAL;
    if (!error && !force
        && std::find(l.boundAddresses.begin(), l.boundAddresses.end(), int(address)) != l.boundAddresses.end())
        error = EBUSY;
    if (!error)
        g_object_set_data(G_OBJECT(client), ADDRESS_KEY, GINT_TO_POINTER(int(address)));
    record({Transfer::Select, now(), l.number, int(address), 0, error});
    return error;
}

// I2C_FUNCS: the argument points to an unsigned long that receives the
// adapter's functionality bits.
int Bus::functionality(UMockdevIoctlData *arg)
{
    int error = 0;
    g_autoptr(UMockdevIoctlData) out = resolved(arg, 0, sizeof(unsigned long), &error);
    if (!out)
        return error;
    const unsigned long funcs = ADAPTER_FUNCTIONALITY;
    memcpy(out->data, &funcs, sizeof funcs);
    return 0;
}

// I2C_SMBUS: the argument points to a struct i2c_smbus_ioctl_data in the
// client's memory, whose `data` points to a union i2c_smbus_data for every
// transaction but Quick and Send Byte. The request becomes I2C messages as
// in the kernel.
int Bus::smbusRequest(Line &l, UMockdevIoctlClient *client, UMockdevIoctlData *arg, Nanos &wireEnd)
{
    int error = 0;
    // resolve() hands out a reference of its own; the argument keeps
    // another until the reply has been written back.
    g_autoptr(UMockdevIoctlData) msg = resolved(arg, 0, sizeof(i2c_smbus_ioctl_data), &error);
    if (!msg)
        return -error;
    const auto *ioctlData = reinterpret_cast<const i2c_smbus_ioctl_data *>(msg->data);
    SmbusRequest r;
    r.address = selectedAddress(client);
    r.pec = pecSelected(client);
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
            m.flags |= tenBitFlag(client);
        return transfer(l, msgs, wireEnd);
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
int Bus::combinedTransfer(Line &l, UMockdevIoctlData *arg, Nanos &wireEnd)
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
    const int result = transfer(l, msgs, wireEnd);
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
bool Bus::handleReadWrite(int number, UMockdevIoctlClient *client, bool read)
{
    UMockdevIoctlData *buffer = umockdev_ioctl_client_get_arg(client);
    Message m;
    m.address = selectedAddress(client);
    m.flags = (read ? I2C_M_RD : 0) | tenBitFlag(client);
    const size_t count = std::min(size_t(buffer->data_len), MAX_MESSAGE);
    m.data.assign(buffer->data, buffer->data + count);
    std::vector<Message> msgs{m};
    Nanos wireEnd = 0;
    long result;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        result = transfer(lines[number], msgs, wireEnd);
    }
    if (result >= 0) {
        if (read)
            memcpy(buffer->data, msgs[0].data.data(), count);
        result = long(count);
    }
    complete(client, result, wireEnd);
    return true;
}

void Bus::setListener(std::function<void()> l)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    listener = std::move(l);
}

}  // namespace sim
