// SPDX-License-Identifier: MIT
#ifndef SIM_BUS_H
#define SIM_BUS_H

#include "sim/devices.h"
#include "sim/modules.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// One event on the simulated bus, in the order in which it happened. Every
// byte of a message is one Send or Receive; a message without data bytes
// (an SMBus Quick) is one Quick. A message that failed is one event with the
// error, and none of its bytes reached the device.
struct Event {
    enum Kind { Open, Select, Send, Receive, Sleep, Quick };
    Kind kind;
    Nanos time;         // since the bus was built; with wire timing, when the byte was on the wire
    int line;           // -1 for a sleep
    int address;        // the message's address (Select: the one asked for)
    int value;          // byte sent or received; microseconds for a sleep; Quick: 1 read, 0 write
    int error;          // errno given back, 0 on success
};

// One event as "#12 Send 1:0x27 0x08 (errno 5)", `index` being its place in
// the journal.
std::string describeEvent(const Event &e, std::size_t index);

// Simulated i2c-dev bus lines on a umockdev testbed: /sys/class/i2c-dev/i2c-N
// entries with a name file and /dev/i2c-N nodes whose ioctls, read() and
// write() are answered as the kernel's i2c-dev answers them, by the devices
// of the line. The code under test uses open, ioctl, read, write and libi2c
// unchanged; it must run with lcd1602-virtual's preload library ahead of
// umockdev's.
class Bus
{
public:
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    // Snapshot of the display module at an address (empty model if none).
    Lcd1602Module display(int line, int address) const;
    // Lets `look` see the display module at an address while no transfer
    // can change it, without copying it; false when there is none.
    bool inspect(int line, int address, const std::function<void(const Lcd1602Module &)> &look) const;
    // The same for a display module of any family.
    bool inspectModule(int line, int address, const std::function<void(const DisplayModule &)> &look) const;
    // A button of the module at an address is held down, or let go, now;
    // false when there is no such module or button.
    bool pressButton(int line, int address, int button, bool down);
    // Has `watcher` told of every change of the display module (of any
    // family) at an address from now on (nullptr: no one); false when
    // there is none.
    bool watchDisplay(int line, int address, DisplayModule::Watcher *watcher);

    // The time now on the bus's timeline, as its events and the module's
    // states count it: since the bus was built.
    Nanos now() const;

    // The events kept, oldest first: all of them unless the builder set a limit.
    std::vector<Event> journal() const;
    void clearJournal();
    // Bytes sent to one device, in hex, with every sleep of the process under
    // test in brackets where it happened: "08 08 38 38 [3] 3C ...".
    std::string trace(int line, int address) const;
    std::vector<uint8_t> sent(int line, int address) const;
    // Times the device file of a line has been opened.
    int opens(int line) const;
    // Whether a program's socket of that inode is an open file of a line's
    // node, as its program opened it (for answering the calls it makes to
    // the kernel directly).
    bool isOpenFile(std::uint64_t socketInode) const;
    // The messages on a line whose address no device acknowledged (ENXIO,
    // as a NACK gives), however little the journal keeps: how many went
    // to each address; and the latest of them, as their events, from
    // number `from` on (counted since the bus was built) appended to
    // `out`, giving how many of those were no longer kept. Either may be
    // called from inside inspect(), to take them with the module's state.
    std::map<int, std::uint64_t> unanswered(int line) const;
    std::uint64_t unansweredSince(int line, std::uint64_t from, std::vector<Event> &out) const;

    // From now on the line's transfers succeed `after` more times, then fail
    // with `error` (an unplugged module); restoreTransfers plugs it back.
    void failTransfers(int line, int error = EIO, long after = 0);
    void restoreTransfers(int line);
    // A loose contact: of the line's transfers from now on (0 is the next
    // one), those from `first` to `last` fail with `error`; the ones after
    // them succeed again.
    void failTransfersBetween(int line, long first, long last, int error = EIO);
    // The module at the address loses power and gets it back: it is as it
    // was built, its expander's pins high and its controller in 8-bit mode
    // with the display off and cleared.
    void powerCycle(int line, int address);
    // From now on address selections on the line fail with `error` (0: succeed).
    void refuseSelect(int line, int error = EINVAL);
    // The line's device node goes away (the adapter was unplugged); the
    // class entry stays.
    void removeDeviceFile(int line);
    // The line's device node is there but cannot be opened any more: open
    // fails with EISDIR, as it fails with EACCES for a user without access.
    void blockDeviceFile(int line);
    // The line's device node is there with no access for anyone (mode 0):
    // open fails with EACCES, for root only without CAP_DAC_OVERRIDE.
    void denyDeviceFile(int line);

    // Called from the bus's worker thread after every transfer.
    void setListener(std::function<void()> listener);

    // Records a sleep of the code under test on the bus that is alive.
    static void noteSleep(unsigned microseconds);

    std::string rootDir() const;
    // The line's node in the testbed, and the socket where it takes the
    // files that programs open on it.
    std::string nodePath(int line) const;
    std::string callSocket(int line) const;

private:
    friend class BusBuilder;
    // The journal, the adapters, the i2c-dev front and the testbed.
    struct impl;
    explicit Bus(std::unique_ptr<impl> priv);
    std::unique_ptr<impl> priv;
};

// Describes the bus lines, their devices and faults, then builds the bus:
//   auto bus = sim::BusBuilder().line(1).display(1, 0x27).device(1, 0x20, 0xFF).build();
class BusBuilder
{
public:
    BusBuilder();
    ~BusBuilder();
    BusBuilder(const BusBuilder &) = delete;
    BusBuilder &operator=(const BusBuilder &) = delete;

    BusBuilder &line(int number, std::string name = "Simulated I2C adapter");
    // A display module: by default a 16x2 glass, the A00 character ROM and
    // the common backpack, without faults.
    BusBuilder &display(int line, int address, Glass glass = Glass(), RomCode rom = RomCode::A00,
                        Backpack board = Backpack());
    // A display module on an MCP23008 (one port) or MCP23017 (two ports)
    // expander, its pins joined as `layout` says (by default the MCP23008
    // backpack, or the MCP23017 RGB plate with its five buttons).
    BusBuilder &mcp23008(int line, int address, Glass glass = Glass(), RomCode rom = RomCode::A00,
                         ExpanderLayout layout = mcp23008Backpack());
    BusBuilder &mcp23017(int line, int address, Glass glass = Glass(), RomCode rom = RomCode::A00,
                         ExpanderLayout layout = rgbPlate());
    // A controller that takes instructions over I2C itself; with an RGB
    // backlight, its PCA9633 LED driver at `ledAddress` (-1: none).
    BusBuilder &native(int line, int address, NativeController controller, Glass glass = Glass(),
                       RomCode rom = RomCode::A00, int ledAddress = -1);
    // A display module of any family; a native controller's PCA9633, where
    // `setup` names an RGB backlight, at `ledAddress`.
    BusBuilder &module(int line, int address, const ModuleSetup &setup, int ledAddress = -1);
    BusBuilder &device(int line, int address, uint8_t answer);
    // Whether a device has been put at the address.
    bool taken(int line, int address) const;
    // The class entry exists but /dev/i2c-N does not.
    BusBuilder &noDeviceFile(int line);
    // The class entry has no name file.
    BusBuilder &noNameFile(int line);
    // The name file opens, but every read of it fails, as when the adapter's
    // driver reports an error for the attribute.
    BusBuilder &unreadableNameFile(int line);
    // An entry of the class directory that is not named as the kernel names
    // a bus line (e.g. "i2c-abc" or "i2c-"), with a name file and no device node.
    BusBuilder &classEntry(const std::string &entry, const std::string &name = "stray");
    // I2C_SLAVE and I2C_SLAVE_FORCE fail with `error`.
    BusBuilder &refuseSelect(int line, int error = EINVAL);
    // A kernel driver has claimed the address: I2C_SLAVE fails with EBUSY,
    // I2C_SLAVE_FORCE still selects it, and sysfs shows the binding
    // (/sys/bus/i2c/devices/N-00AA/driver).
    BusBuilder &kernelDriver(int line, int address, const std::string &driver = "pcf857x");
    // The adapter's device-tree clock-frequency, as a Raspberry Pi's states it.
    BusBuilder &clockFrequency(int line, unsigned long hz);
    // Transfers succeed `after` times, then fail with `error`.
    BusBuilder &failTransfers(int line, int error = EIO, long after = 0);
    // SDA held low (shorted to ground): every address acknowledges, every
    // byte read is 0x00, and no byte sent reaches a device.
    BusBuilder &holdSdaLow(int line);
    // The code on the bus runs in child processes started with the testbed's
    // UMOCKDEV_DIR and the preload libraries (lcd1602-virtual's ahead of
    // umockdev's); this process itself may run without them.
    BusBuilder &forChildProcesses();
    // Wire timing: each byte reaches its device when it would be on a wire
    // of this many bits per second (a message is a START, the address byte,
    // 9 bit times per byte, a STOP), and every request returns no earlier
    // than its last bit. Without it each byte reaches its device as its
    // request is answered.
    BusBuilder &wireTiming(long bitsPerSecond);
    // Every display module keeps only its latest `operations` (0: all).
    BusBuilder &operationHistory(std::size_t operations);
    // The journal keeps only its latest `events`.
    BusBuilder &journalLimit(std::size_t events);
    std::unique_ptr<Bus> build();

private:
    // The bus being described.
    struct impl;
    std::unique_ptr<impl> priv;
};

}  // namespace sim

#endif
