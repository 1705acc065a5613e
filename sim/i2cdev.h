// SPDX-License-Identifier: MIT
// The i2c-dev front of a simulated bus: the /dev/i2c-N nodes and the files
// opened on them, as the kernel's i2c-dev keeps them. Internal to the
// simulator.
#ifndef SIM_I2CDEV_H
#define SIM_I2CDEV_H

#include "sim/hd44780model.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace sim {

class Adapter;
class Journal;

// One open file of /dev/i2c-N, as the kernel's i2c-dev keeps an i2c_client
// per file: the adapter it reaches and what the file has selected. Its
// requests are i2c-dev's (ioctl.cpp); those that make a transfer give its
// result (0 or more) or a negative errno, and set `wireEnd` to the time its
// STOP ends on the wire (0 without wire timing).
class Client
{
public:
    explicit Client(Adapter &adapter) : adapter(adapter) {}

    // An ioctl of the file.
    long ioctl(unsigned long request, UMockdevIoctlData *arg, Nanos &wireEnd);
    // read() or write() of the buffer: one message; the number of bytes.
    long readWrite(UMockdevIoctlData *buffer, bool read, Nanos &wireEnd);

private:
    // Those give the errno alone, 0 on success.
    int selectAddress(UMockdevIoctlData *arg, bool force);
    int smbusRequest(UMockdevIoctlData *arg, Nanos &wireEnd);
    int combinedTransfer(UMockdevIoctlData *arg, Nanos &wireEnd);

    Adapter &adapter;
    int address = 0;        // a new file addresses 0x00, as in the kernel
    bool pec = false;       // I2C_PEC: SMBus transactions carry the packet error check
    // I2C_TENBIT: the file's messages carry I2C_M_TEN, as the kernel gives
    // them the client's flag; this adapter then refuses them.
    bool tenBit = false;
    unsigned messageFlags() const;
};

// The handlers of the nodes: each request of a file is answered under the
// bus's lock by the file's Client, and completed once the wire would have
// carried it; then the listener hears of it. umockdev reports each open
// of a node as a client object of its own: its Client is made when that
// client connects, and dropped once the file is closed (found at the
// node's next open) or the node is unplugged.
class I2cDev
{
public:
    I2cDev(std::recursive_mutex &mutex, Journal &journal) : mutex(mutex), journal(journal) {}
    ~I2cDev();
    I2cDev(const I2cDev &) = delete;
    I2cDev &operator=(const I2cDev &) = delete;

    // The handler of the adapter's node, to attach to the testbed.
    UMockdevIoctlBase *node(Adapter &adapter);
    // Nothing answers on the line's node any more, and its files are
    // forgotten; false when it had no handler.
    bool unplug(int line);
    // Times the line's node has been opened.
    int opens(int line) const;
    void setListener(std::function<void()> listener);

private:
    // The kernel's i2c_dev of one adapter: its node's handler and the files
    // open on it, each by the umockdev client object that reports it, of
    // which the map holds a reference.
    struct Node {
        Node(I2cDev &front, Adapter &adapter) : front(front), adapter(adapter) {}
        I2cDev &front;
        Adapter &adapter;
        UMockdevIoctlBase *handler = nullptr;   // none once unplugged
        int opens = 0;
        std::map<UMockdevIoctlClient *, Client> clients;
    };

    void connect(Node &n, UMockdevIoctlClient *c);
    Client &clientOf(Node &n, UMockdevIoctlClient *c);
    void drop(Node &n, UMockdevIoctlClient *c);
    void forget(Node &n);
    enum Request { Ioctl, Read, Write };
    void answer(Node &n, UMockdevIoctlClient *c, Request request);
    // Completes a request once the wire would have carried it, then tells the listener.
    void complete(UMockdevIoctlClient *c, long result, Nanos wireEnd);

    static int onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *, void *);
    static int onRead(UMockdevIoctlBase *, UMockdevIoctlClient *, void *);
    static int onWrite(UMockdevIoctlBase *, UMockdevIoctlClient *, void *);
    static void onConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, void *);

    std::recursive_mutex &mutex;
    Journal &journal;
    // By line. A node stays until the bus goes, also once unplugged: the
    // worker thread may still be on its way into a handler with it.
    std::map<int, std::unique_ptr<Node>> nodes;
    std::function<void()> listener;
};

}  // namespace sim

#endif
