// SPDX-License-Identifier: MIT
// The builder of the simulated bus: the lines, their devices and their
// faults as a test describes them, then the testbed made from them.
#include "busimpl.h"

#include <set>
#include <utility>

namespace sim {

// Collects the description of a simulated bus from chained calls and turns it into a running one.
// Lines, devices and faults go straight into a bus that the builder owns, and a line comes into
// being when a call first names it. Wire speed, operation history and the child process setting
// wait for build(), which applies them, starts the bus and moves it out. The builder holds no bus
// after that, so build() must be its last call.
struct BusBuilder::impl {
    // A line's adapter and layout, made when the line is first named.
    Adapter &adapter(int line)
    {
        // The lookup itself creates a missing layout, so each adapter made here has one beside it.
        bus->layouts[line];
        // Builds the adapter in place, as it cannot be copied; one that already exists is returned
        // unchanged, with its devices and faults.
        return bus->adapters.try_emplace(line, line, bus->journal).first->second;
    }
    LineLayout &layout(int line)
    {
        adapter(line);
        return bus->layouts[line];
    }

    std::unique_ptr<Bus::impl> bus = std::make_unique<Bus::impl>();
    // The places where build() looks for modules whose operation history it has to limit.
    std::set<std::pair<int, int>> displays;     // line, address
    std::size_t history = 0;
    long bitsPerSecond = 0;
    bool childrenOnly = false;
};

BusBuilder::BusBuilder() : priv(std::make_unique<impl>())
{
}

BusBuilder::~BusBuilder() = default;

BusBuilder &BusBuilder::line(int number, std::string name)
{
    priv->layout(number).name = std::move(name);
    return *this;
}

// A device already at the address is replaced, as in every call that attaches one; taken() tells
// beforehand.
BusBuilder &BusBuilder::display(int line, int address, Glass glass, RomCode rom, Backpack board)
{
    priv->adapter(line).attach(address, std::make_unique<Lcd1602Module>(glass, rom, board));
    priv->displays.insert({line, address});
    return *this;
}

BusBuilder &BusBuilder::mcp23008(int line, int address, Glass glass, RomCode rom, ExpanderLayout layout)
{
    priv->adapter(line).attach(address, std::make_unique<Mcp230xxModule>(1, std::move(layout), glass, rom));
    priv->displays.insert({line, address});
    return *this;
}

BusBuilder &BusBuilder::mcp23017(int line, int address, Glass glass, RomCode rom, ExpanderLayout layout)
{
    priv->adapter(line).attach(address, std::make_unique<Mcp230xxModule>(2, std::move(layout), glass, rom));
    priv->displays.insert({line, address});
    return *this;
}

BusBuilder &BusBuilder::native(int line, int address, NativeController controller, Glass glass, RomCode rom,
                               int ledAddress)
{
    auto module = std::make_unique<NativeModule>(controller, glass, rom, ledAddress >= 0);
    // The adapter keeps the module where it is made: the LED driver's
    // address can hold on to it.
    NativeModule *held = module.get();
    priv->adapter(line).attach(address, std::move(module));
    // The port refers to the module that the adapter owns at `address`, so that module has to stay
    // attached for as long as the port is used.
    if (ledAddress >= 0)
        priv->adapter(line).attach(ledAddress, std::make_unique<LedDriverPort>(held));
    priv->displays.insert({line, address});
    return *this;
}

BusBuilder &BusBuilder::module(int line, int address, const ModuleSetup &setup, int ledAddress)
{
    std::unique_ptr<Device> module = makeModule(setup);
    // Taken before the move, which passes on ownership but leaves the object where it is. Null for
    // a module that is not native, which then gets no LED port.
    auto *native = dynamic_cast<NativeModule *>(module.get());
    priv->adapter(line).attach(address, std::move(module));
    if (native && native->hasLedDriver() && ledAddress >= 0)
        priv->adapter(line).attach(ledAddress, std::make_unique<LedDriverPort>(native));
    priv->displays.insert({line, address});
    return *this;
}

// Asks the bus and not the adapter() helper, so that a mere question does not create the line; a
// line without an adapter counts as free.
bool BusBuilder::taken(int line, int address) const
{
    const Adapter *a = priv->bus->adapter(line);
    return a && a->device(address);
}

BusBuilder &BusBuilder::device(int line, int address, uint8_t answer)
{
    priv->adapter(line).attach(address, std::make_unique<Responder>(answer));
    return *this;
}

BusBuilder &BusBuilder::noDeviceFile(int line)
{
    priv->layout(line).deviceFile = false;
    return *this;
}

BusBuilder &BusBuilder::noNameFile(int line)
{
    priv->layout(line).nameFile = false;
    return *this;
}

BusBuilder &BusBuilder::unreadableNameFile(int line)
{
    priv->layout(line).nameReadable = false;
    return *this;
}

BusBuilder &BusBuilder::classEntry(const std::string &entry, const std::string &name)
{
    priv->bus->classEntries[entry] = name;
    return *this;
}

BusBuilder &BusBuilder::refuseSelect(int line, int error)
{
    priv->adapter(line).refuseSelect(error);
    return *this;
}

// Recorded twice: the adapter's claim makes an unforced selection fail with EBUSY, and the layout
// keeps the driver's name.
BusBuilder &BusBuilder::kernelDriver(int line, int address, const std::string &driver)
{
    priv->adapter(line).claim(address);
    priv->layout(line).drivers.push_back({address, driver});
    return *this;
}

BusBuilder &BusBuilder::clockFrequency(int line, unsigned long hz)
{
    priv->layout(line).clockFrequency = hz;
    return *this;
}

// `after` transfers still go through before the failures begin: with 2, the third fails and so do
// those after it.
BusBuilder &BusBuilder::failTransfers(int line, int error, long after)
{
    priv->adapter(line).failTransfers(error, after);
    return *this;
}

BusBuilder &BusBuilder::holdSdaLow(int line)
{
    priv->adapter(line).holdSdaLow();
    return *this;
}

BusBuilder &BusBuilder::forChildProcesses()
{
    priv->childrenOnly = true;
    return *this;
}

// Holds for all lines. At 100000 bits per second the adapter counts 10000 ns per bit; 0 leaves
// wire timing off.
BusBuilder &BusBuilder::wireTiming(long bitsPerSecond)
{
    priv->bitsPerSecond = bitsPerSecond;
    return *this;
}

BusBuilder &BusBuilder::operationHistory(std::size_t operations)
{
    priv->history = operations;
    return *this;
}

BusBuilder &BusBuilder::journalLimit(std::size_t events)
{
    priv->bus->journal.setLimit(events);
    return *this;
}

std::unique_ptr<Bus> BusBuilder::build()
{
    Bus::impl &bus = *priv->bus;
    // The cast is checked because a later call may have put another kind of device at a recorded
    // address.
    for (const auto &[line, address] : priv->displays)
        if (auto *module = dynamic_cast<DisplayModule *>(bus.adapter(line)->device(address)))
            module->limitHistory(priv->history);
    // Done here and not in wireTiming(), so that lines named after that call get the speed too.
    for (auto &[number, adapter] : bus.adapters)
        adapter.setWireSpeed(priv->bitsPerSecond);
    bus.start(priv->childrenOnly);
    return std::unique_ptr<Bus>(new Bus(std::move(priv->bus)));
}

}  // namespace sim
