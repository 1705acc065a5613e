// SPDX-License-Identifier: MIT
// The adapter of a simulated bus line: the messages of one transfer go to
// the devices at their addresses, byte by byte, each byte at the moment it
// would be acknowledged on the wire; a message to an address where nothing
// answers ends the transfer with ENXIO, as a real adapter reports a NACK.
// Its faults are those a test switches on while the code under test runs:
// an unplugged module, selections refused, a contact that is lost for a
// stretch of transfers and then made again, a module that loses its power
// and gets it back, an SDA line held low.
#include "adapter.h"

#include "busimpl.h"

#include "sim/wire.h"

#include <linux/i2c.h>

#include <algorithm>

namespace sim {

namespace {

// Message flags that only adapters with protocol mangling, NOSTART, 10-bit
// addresses or block reads of the device's length carry out.
constexpr unsigned UNSUPPORTED_FLAGS = I2C_M_TEN | I2C_M_RECV_LEN | I2C_M_NO_RD_ACK | I2C_M_IGNORE_NAK
                                       | I2C_M_REV_DIR_ADDR | I2C_M_NOSTART | I2C_M_STOP;

using wire::BYTE_BITS;
using wire::START_BITS;
using wire::STOP_BITS;

// Unanswered messages kept for a reader that takes them as they come: at
// least this many, and fewer than twice as many.
constexpr std::size_t UNANSWERED_KEPT = 10000;

}  // namespace

Adapter::Adapter(int number, Journal &journal) : line(number), journal(journal)
{
    unanswered.setLimit(UNANSWERED_KEPT);
}

void Adapter::attach(int address, std::unique_ptr<Device> device)
{
    devices[address] = std::move(device);
}

Device *Adapter::device(int address) const
{
    auto d = devices.find(address);
    return d == devices.end() ? nullptr : d->second.get();
}

void Adapter::claim(int address)
{
    claimed.push_back(address);
}

void Adapter::setWireSpeed(long bitsPerSecond)
{
    bit = bitsPerSecond ? 1000000000 / bitsPerSecond : 0;
}

int Adapter::select(unsigned long address, bool force, bool tenBit)
{
    int error = selectError;
    if (!error && address > (tenBit ? 0x3FFUL : 0x7FUL))
        error = EINVAL;
    if (!error && !force && std::find(claimed.begin(), claimed.end(), int(address)) != claimed.end())
        error = EBUSY;
    journal.record({Event::Select, journal.now(), line, int(address), 0, error});
    return error;
}

int Adapter::transfer(std::vector<Message> &msgs, Nanos start, Nanos &wireBegin, Nanos &wireEnd)
{
    for (const Message &m : msgs)
        if (m.flags & UNSUPPORTED_FLAGS)
            return -EOPNOTSUPP;

    Nanos wire = bit ? std::max(start, wireFree) : 0;
    wireBegin = wire;
    // With wire timing each byte is taken at its acknowledge; without it,
    // as the request is answered.
    auto byteTime = [&] { return bit ? wire : journal.now(); };
    auto failed = [&](const Message &m, int error) {
        const bool read = m.flags & I2C_M_RD;
        const Event::Kind kind = m.data.empty() ? Event::Quick : read ? Event::Receive : Event::Send;
        const int value = m.data.empty() ? int(read) : read ? -1 : m.data[0];
        const Event e{kind, byteTime(), line, m.address, value, error};
        journal.record(e);
        // ENXIO is the adapter's word for an address that was not acknowledged.
        if (error == ENXIO)
            noteUnanswered(e);
        wire += STOP_BITS * bit;
        wireFree = wire;
        wireEnd = wire;
        return -error;
    };

    if (failAfter == 0) {
        // A window of failures ends with its last transfer.
        if (failCount > 0 && --failCount == 0)
            failAfter = -1;
        return failed(msgs.front(), failError);
    }
    if (failAfter > 0)
        --failAfter;

    for (Message &m : msgs) {
        const bool read = m.flags & I2C_M_RD;
        wire += (START_BITS + BYTE_BITS) * bit;
        if (sdaLow) {
            // The low SDA line reads as an acknowledge and as 0 bits.
            if (m.data.empty())
                journal.record({Event::Quick, byteTime(), line, m.address, int(read), 0});
            for (uint8_t &byte : m.data) {
                wire += BYTE_BITS * bit;
                if (read)
                    byte = 0x00;
                journal.record({read ? Event::Receive : Event::Send, byteTime(), line, m.address, byte, 0});
            }
            continue;
        }
        Device *d = device(m.address);
        if (!d || !d->acknowledges(read))
            return failed(m, ENXIO);      // no acknowledge at that address
        d->start(read, byteTime());
        if (m.data.empty())
            journal.record({Event::Quick, byteTime(), line, m.address, int(read), 0});
        for (uint8_t &byte : m.data) {
            wire += BYTE_BITS * bit;
            const Nanos t = byteTime();
            if (read)
                byte = d->receiveByte(t);
            else
                d->sendByte(byte, t);
            journal.record({read ? Event::Receive : Event::Send, t, line, m.address, byte, 0});
        }
    }
    wire += STOP_BITS * bit;
    wireFree = wire;
    wireEnd = wire;
    return int(msgs.size());
}

void Adapter::noteUnanswered(const Event &e)
{
    ++unansweredPerAddress[e.address];
    unanswered.add(e);
}

void Adapter::failTransfers(int error, long after)
{
    failError = error;
    failAfter = after;
    failCount = -1;
}

void Adapter::failTransfersBetween(long first, long last, int error)
{
    failError = error;
    failAfter = last < first ? -1 : first;
    failCount = last - first + 1;
}

void Adapter::powerCycle(int address)
{
    if (Device *d = device(address))
        d->powerCycle(journal.now());
}

}  // namespace sim
