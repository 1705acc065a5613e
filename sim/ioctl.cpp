// SPDX-License-Identifier: MIT
// The ioctls of /dev/i2c-N, answered as the kernel's i2c-dev answers them
// for an adapter that speaks SMBus Send Byte and Receive Byte, by the
// devices of the line; and the faults that a test switches on while the
// code under test runs.
#include "sim/bus.h"

#include <umockdev.h>

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

const char *ADDRESS_KEY = "sim-selected-address";

// What the adapter can do, as I2C_FUNCS reports it.
constexpr unsigned long ADAPTER_FUNCTIONALITY = I2C_FUNC_SMBUS_BYTE;

// The address selected on a descriptor; a new descriptor has address 0
// selected, as in the kernel.
int selectedAddress(UMockdevIoctlClient *client)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(client), ADDRESS_KEY));
}

}  // namespace

int Bus::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *data)
{
    auto *h = static_cast<Handler *>(data);
    return h->bus->handleIoctl(h->line, client);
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

bool Bus::handleIoctl(int number, UMockdevIoctlClient *client)
{
    std::unique_lock<std::recursive_mutex> lock(mutex);
    Line &l = lines[number];
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    int error = 0;
    switch (umockdev_ioctl_client_get_request(client)) {
    case I2C_SLAVE:
        error = selectAddress(l, client, arg, false);
        break;
    case I2C_SLAVE_FORCE:
        error = selectAddress(l, client, arg, true);
        break;
    case I2C_SMBUS:
        error = smbusTransfer(l, client, arg);
        break;
    case I2C_FUNCS:
        error = functionality(arg);
        break;
    default:
        error = ENOTTY;
        break;
    }

    std::function<void()> notify = listener;
    lock.unlock();
    umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
    if (notify)
        notify();
    return true;
}

// I2C_SLAVE and I2C_SLAVE_FORCE: the argument is the address itself. Only
// the forcing variant takes an address that a kernel driver has claimed.
int Bus::selectAddress(Line &l, UMockdevIoctlClient *client, UMockdevIoctlData *arg, bool force)
{
    unsigned long address = 0;
    memcpy(&address, arg->data, std::min<size_t>(sizeof address, size_t(arg->data_len)));
    int error = l.selectError;
    if (!error && address > 0x7F)
        error = EINVAL;
    if (!error && !force
        && std::find(l.boundAddresses.begin(), l.boundAddresses.end(), int(address)) != l.boundAddresses.end())
        error = EBUSY;
    if (!error)
        g_object_set_data(G_OBJECT(client), ADDRESS_KEY, GINT_TO_POINTER(int(address)));
    record({Transfer::Select, now(), l.number, int(address), 0, error});
    return error;
}

// I2C_SMBUS: the argument points to a struct i2c_smbus_ioctl_data in the
// client's memory. Send Byte carries its byte in `command`; Receive Byte
// writes it to the union that `data` points to.
int Bus::smbusTransfer(Line &l, UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    GError *gerror = nullptr;
    // resolve() hands out a reference of its own; the argument keeps
    // another until the reply has been written back.
    g_autoptr(UMockdevIoctlData) msg = umockdev_ioctl_data_resolve(arg, 0, sizeof(i2c_smbus_ioctl_data), &gerror);
    if (!msg) {
        g_clear_error(&gerror);
        return EFAULT;
    }
    auto *smbus = reinterpret_cast<i2c_smbus_ioctl_data *>(msg->data);
    if (smbus->size != I2C_SMBUS_BYTE)
        return ENOTTY;

    const int selected = selectedAddress(client);
    if (smbus->read_write == I2C_SMBUS_WRITE) {
        uint8_t byte = smbus->command;
        const int error = transfer(l, selected, false, byte);
        record({Transfer::Send, now(), l.number, selected, byte, error});
        return error;
    }

    uint8_t byte = 0;
    int error = transfer(l, selected, true, byte);
    record({Transfer::Receive, now(), l.number, selected, error ? -1 : byte, error});
    if (error)
        return error;
    g_autoptr(UMockdevIoctlData) out =
        umockdev_ioctl_data_resolve(msg, offsetof(i2c_smbus_ioctl_data, data), sizeof(i2c_smbus_data), &gerror);
    g_clear_error(&gerror);
    if (!out)
        return EFAULT;
    reinterpret_cast<i2c_smbus_data *>(out->data)->byte = byte;
    return 0;
}

// I2C_FUNCS: the argument points to an unsigned long that receives the
// adapter's functionality bits.
int Bus::functionality(UMockdevIoctlData *arg)
{
    GError *gerror = nullptr;
    g_autoptr(UMockdevIoctlData) out = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned long), &gerror);
    g_clear_error(&gerror);
    if (!out)
        return EFAULT;
    const unsigned long funcs = ADAPTER_FUNCTIONALITY;
    memcpy(out->data, &funcs, sizeof funcs);
    return 0;
}

// One SMBus byte transaction: 0 or an errno.
int Bus::transfer(Line &l, int address, bool read, uint8_t &byte)
{
    if (l.failAfter == 0) {
        // A window of failures ends with its last transfer.
        if (l.failCount > 0 && --l.failCount == 0)
            l.failAfter = -1;
        return l.failError;
    }
    if (l.failAfter > 0)
        --l.failAfter;
    auto d = l.devices.find(address);
    if (d == l.devices.end())
        return ENXIO;       // no acknowledge at that address
    if (read)
        byte = d->second->receiveByte();
    else
        d->second->sendByte(byte, now());
    return 0;
}

Lcd1602Module Bus::display(int line, int address) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto l = lines.find(line);
    if (l != lines.end()) {
        auto d = l->second.devices.find(address);
        if (d != l->second.devices.end())
            if (auto *m = dynamic_cast<const Lcd1602Module *>(d->second.get()))
                return *m;
    }
    return Lcd1602Module();
}

void Bus::failTransfers(int line, int error, long after)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines[line].failError = error;
    lines[line].failAfter = after;
    lines[line].failCount = -1;
}

void Bus::restoreTransfers(int line)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines[line].failAfter = -1;
}

void Bus::refuseSelect(int line, int error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    lines[line].selectError = error;
}

void Bus::setListener(std::function<void()> l)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    listener = std::move(l);
}

}  // namespace sim
