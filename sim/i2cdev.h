// SPDX-License-Identifier: MIT
// The i2c-dev front of a simulated bus: the /dev/i2c-N nodes and the files
// opened on them, as the kernel's i2c-dev keeps them, answering the calls
// of i2ccall.h. Internal to the simulator.
#ifndef SIM_I2CDEV_H
#define SIM_I2CDEV_H

#include "i2ccall.h"
#include "i2cmessage.h"
#include "smbus.h"

#include "sim/hd44780model.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

class Adapter;
class CallServer;
class Journal;

// One open file of /dev/i2c-N, as the kernel's i2c-dev keeps an i2c_client
// per file: the adapter it reaches, what the file has selected and the mode
// it was opened in. Its operations are i2c-dev's on plain values, once the
// program's memory has been read: those that make a transfer give its
// result (0 or more) or a negative errno, start on the wire no earlier than
// `start`, and set `wireBegin` and `wireEnd` to when their START and STOP
// were on the wire (0 without wire timing).
class Client
{
public:
    // What the adapter can do, as I2C_FUNCS reports it: plain I2C messages
    // and the SMBus transactions that the kernel emulates with them. No
    // 10-bit addresses, no block reads whose length the device gives.
    static constexpr unsigned long FUNCTIONALITY = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;

    explicit Client(Adapter &adapter) : adapter(adapter) {}

    struct Wire {
        Nanos start = 0;        // not before this on the bus's clock
        Nanos begin = 0;        // out: the START
        Nanos end = 0;          // out: the STOP
    };

    // The call of `header.kind` with its body: the result goes into the
    // header, what the program receives into `answer`.
    void call(i2ccall &header, const uint8_t *body, std::vector<uint8_t> &answer, Wire &wire);
    // A write() of the bytes whose result nobody waits for.
    void write(const uint8_t *data, std::size_t length, Wire &wire);

    void open(int flags, std::uint64_t socketInode)
    {
        mode = flags & O_ACCMODE;
        inode = socketInode;
    }
    // The inode of the program's end of the file's connection, as it said
    // when it opened the file.
    std::uint64_t socketInode() const { return inode; }
    void forgetSocket() { inode = 0; }

private:
    long control(unsigned long request, unsigned long value);
    long message(bool read, std::vector<uint8_t> &data, Wire &wire);
    long smbus(i2ccall_smbus &s, Wire &wire);
    long combined(const uint8_t *body, std::size_t length, std::uint64_t count, std::vector<uint8_t> &answer,
                  Wire &wire);
    unsigned messageFlags() const;

    Adapter &adapter;
    std::uint64_t inode = 0;
    int mode = O_RDWR;
    int address = 0;        // a new file addresses 0x00, as in the kernel
    bool pec = false;       // I2C_PEC: SMBus transactions carry the packet error check
    // I2C_TENBIT: the file's messages carry I2C_M_TEN, as the kernel gives
    // them the client's flag; this adapter then refuses them.
    bool tenBit = false;
};

// The nodes of the bus's lines and the files open on them. Each call is
// answered under the bus's lock, laid on the calling program's own
// timeline, and its answer is due once the wire would have carried it and
// no sooner than its own time on the wire after the program made it; then
// the listener hears of it. The calls come from a CallServer, which owns
// the nodes' sockets and the connections, one per open file.
class I2cDev
{
public:
    I2cDev(std::recursive_mutex &mutex, Journal &journal);
    ~I2cDev();
    I2cDev(const I2cDev &) = delete;
    I2cDev &operator=(const I2cDev &) = delete;

    // The line's node takes calls at `socketPath`. Throws
    // std::runtime_error when it cannot.
    void listen(Adapter &adapter, const std::string &socketPath);
    // Nothing answers on the line's node any more, and its files are
    // forgotten.
    void unplug(int line);
    // Times the line's node has been opened.
    int opens(int line) const;
    void setListener(std::function<void()> listener);

    // For the CallServer, each under the bus's lock.
    std::shared_ptr<Client> newFile(int line);
    // A whole call: the answer's header and body, and when it is due on
    // the monotonic clock (0: at once).
    struct Answer {
        std::vector<uint8_t> bytes;
        std::int64_t due = 0;
    };
    Answer answer(Client &client, int line, const uint8_t *call);
    void rawWrite(Client &client, const uint8_t *data, std::size_t length);
    // The last descriptor of the file has gone.
    void closed(Client &client);
    // Whether a program's socket of that inode is an open file of a node.
    bool isOpenFile(std::uint64_t socketInode) const;
    // An answer has gone: the listener hears of it.
    void transferred();

private:
    std::recursive_mutex &mutex;
    Journal &journal;
    std::map<int, Adapter *> adapters;
    std::map<int, int> openCount;
    std::multiset<std::uint64_t> openFiles;     // their sockets' inodes
    std::function<void()> listener;
    std::unique_ptr<CallServer> server;
};

}  // namespace sim

#endif
