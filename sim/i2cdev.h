// SPDX-License-Identifier: MIT
// The i2c-dev front of a simulated bus: the /dev/i2c-N nodes and the files
// opened on them, as the kernel's i2c-dev keeps them. Internal to the
// simulator.
#ifndef SIM_I2CDEV_H
#define SIM_I2CDEV_H

#include "i2cmessage.h"
#include "preloadserver.h"
#include "smbus.h"

#include "sim/hd44780model.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;
struct preload_call;

namespace sim {

class Adapter;
class Journal;

// One open file of /dev/i2c-N, as the kernel's i2c-dev keeps an i2c_client
// per file: the adapter it reaches and what the file has selected. Its
// requests are i2c-dev's; those that make a transfer give its result (0 or
// more) or a negative errno, and set `wireEnd` to the time its STOP ends
// (0 without wire timing). They come in two forms: umockdev's own, whose
// pointers into the program's memory are resolved as they are needed
// (ioctl.cpp), and the calls of lcd1602-virtual's preload library, which
// carry all they need and take their answer back (preloadcall.cpp).
class Client
{
public:
    // What the adapter can do, as I2C_FUNCS reports it: plain I2C messages
    // and the SMBus transactions that the kernel emulates with them. No
    // 10-bit addresses, no block reads whose length the device gives.
    static constexpr unsigned long FUNCTIONALITY = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
    // i2c-dev's limits: bytes in one message or one read() or write(), and
    // messages in one I2C_RDWR.
    static constexpr std::size_t MAX_MESSAGE = 8192;
    static constexpr std::size_t MAX_MESSAGES = I2C_RDWR_IOCTL_MAX_MSGS;

    explicit Client(Adapter &adapter) : adapter(adapter) {}

    // An ioctl of the file.
    long ioctl(unsigned long request, UMockdevIoctlData *arg, Nanos &wireEnd);
    // read() or write() of the buffer: one message; the number of bytes.
    long readWrite(UMockdevIoctlData *buffer, bool read, Nanos &wireEnd);
    // A call of the preload with the `length` bytes that follow it, run
    // with its transfer starting no earlier than `start`; the answer goes
    // into `call` (its result, the file's address and flags after it) and
    // into the bytes (what was read).
    void preloadCall(preload_call &call, uint8_t *body, std::size_t length, Nanos start, Nanos &wireEnd);

private:
    // i2c-dev's operations on the file once the program's memory has been
    // read: each gives the result, 0 or more, or the negative errno. A
    // transfer starts on the wire no earlier than `start`.
    long control(unsigned long request, unsigned long value);
    long message(bool read, std::vector<uint8_t> &data, Nanos start, Nanos &wireEnd);
    long smbus(SmbusRequest &r, bool hasData, Nanos start, Nanos &wireEnd);
    // I2C_RDWR refuses a message of I2C_M_RECV_LEN without room for a block.
    static bool receivesLengthWithoutRoom(const Message &m);

    // umockdev's requests that point into the program's memory.
    long functionality(UMockdevIoctlData *arg);
    long smbusRequest(UMockdevIoctlData *arg, Nanos &wireEnd);
    long combinedTransfer(UMockdevIoctlData *arg, Nanos &wireEnd);

    // The preload's calls that carry more than a number.
    long preloadSmbus(uint8_t *body, std::size_t length, Nanos start, Nanos &wireEnd);
    long preloadCombined(uint8_t *body, std::size_t length, std::uint64_t count, Nanos start, Nanos &wireEnd);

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
// node's next open) or the node is unplugged. Where programs run with
// lcd1602-virtual's preload library, a node also takes that library's
// calls (PreloadServer); umockdev's connection of such a file stays idle.
class I2cDev
{
public:
    I2cDev(std::recursive_mutex &mutex, Journal &journal) : mutex(mutex), journal(journal) {}
    ~I2cDev();
    I2cDev(const I2cDev &) = delete;
    I2cDev &operator=(const I2cDev &) = delete;

    // The handler of the adapter's node, to attach to the testbed.
    UMockdevIoctlBase *node(Adapter &adapter);
    // The node takes the preload's calls at `socketPath` too. Throws
    // std::runtime_error when it cannot.
    void listenForPreload(int line, const std::string &socketPath);
    // Nothing answers on the line's node any more, and its files are
    // forgotten; false when it had no handler.
    bool unplug(int line);
    // Times the line's node has been opened.
    int opens(int line) const;
    void setListener(std::function<void()> listener);

    // For the PreloadServer: a call of the preload (a struct preload_call
    // and what follows it), answered in place by `client` under the bus's
    // lock, laid on the program's own timeline. When it ends on the wire,
    // on the monotonic clock; 0 when it needs no wire.
    std::int64_t answerPreload(Client &client, uint8_t *call, std::size_t length);
    // Its answer has gone: the listener hears of it.
    void transferred();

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
        std::unique_ptr<PreloadServer> preload;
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
