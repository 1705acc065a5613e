// SPDX-License-Identifier: MIT
// The I2C adapter of one simulated bus line, as the kernel's i2c core hands
// it messages: the devices at their addresses, the wire they share with its
// clock, and the faults that a test puts on its selections and transfers.
// Not locked of its own: the bus holds its lock around every use. Internal
// to the simulator.
#ifndef SIM_ADAPTER_H
#define SIM_ADAPTER_H

#include "i2cmessage.h"
#include "journal.h"

#include "sim/devices.h"
#include "sim/history.h"

#include <map>
#include <memory>
#include <vector>

namespace sim {

class Adapter
{
public:
    Adapter(int number, Journal &journal);
    Adapter(const Adapter &) = delete;
    Adapter &operator=(const Adapter &) = delete;

    int number() const { return line; }

    // The devices on the wire, one per address.
    void attach(int address, std::unique_ptr<Device> device);
    Device *device(int address) const;
    // A kernel driver has claimed the address.
    void claim(int address);
    // Wire timing at this many bits per second (0: none).
    void setWireSpeed(long bitsPerSecond);

    // I2C_SLAVE (or, with `force`, I2C_SLAVE_FORCE) on a file of this
    // adapter: 0 when the address may be selected, else the errno. Only
    // the forcing variant takes an address that a kernel driver has claimed.
    int select(unsigned long address, bool force, bool tenBit);
    // The messages of one transfer, each byte to its device at its time on
    // the wire, up to the first that fails; `wireBegin` and `wireEnd` become
    // the times of its START and the end of its STOP (0 without wire
    // timing). With wire timing the START goes out at `start` or, while the
    // wire still carries an earlier transfer, once that has ended. The
    // number of messages done, or a negative errno.
    int transfer(std::vector<Message> &msgs, Nanos start, Nanos &wireBegin, Nanos &wireEnd);

    // The messages whose address no device acknowledged, however little
    // the journal keeps: how many went to each address, and the latest of
    // them as their events, from number `from` on (counted since the line
    // was made) appended to `out`; gives how many of those were no longer
    // kept.
    const std::map<int, std::uint64_t> &unansweredCounts() const { return unansweredPerAddress; }
    std::uint64_t unansweredSince(std::uint64_t from, std::vector<Event> &out) const
    {
        return unanswered.since(from, out);
    }

    // The faults of the line: see Bus.
    void refuseSelect(int error) { selectError = error; }
    void failTransfers(int error, long after);
    void failTransfersBetween(long first, long last, int error);
    void restoreTransfers() { failAfter = -1; }
    void powerCycle(int address);
    // SDA held low (a short to ground): every address seems to acknowledge,
    // no byte sent reaches a device, and every byte read is 0x00.
    void holdSdaLow() { sdaLow = true; }

private:
    void noteUnanswered(const Event &e);

    const int line;
    Journal &journal;
    std::map<int, std::unique_ptr<Device>> devices;
    std::vector<int> claimed;
    int selectError = 0;
    int failError = 0;
    long failAfter = -1;    // transfers left before failing; -1: never fail
    long failCount = -1;    // transfers that fail before the line works again; -1: all
    bool sdaLow = false;
    Nanos bit = 0;          // one bit time on the wire; 0 without wire timing
    Nanos wireFree = 0;     // with wire timing: when the last transfer's STOP ended
    std::map<int, std::uint64_t> unansweredPerAddress;
    History<Event> unanswered;      // the latest unanswered messages
};

}  // namespace sim

#endif
