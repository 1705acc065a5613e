// SPDX-License-Identifier: MIT
// The builder of the simulated bus: the lines, their devices and their
// faults as a test describes them, then the testbed made from them.
#include "sim/bus.h"

namespace sim {

BusBuilder::BusBuilder() : bus(new Bus)
{
}

BusBuilder::~BusBuilder() = default;

Bus::Line &BusBuilder::at(int line)
{
    Bus::Line &l = bus->lines[line];
    l.number = line;
    return l;
}

BusBuilder &BusBuilder::line(int number, std::string name)
{
    at(number).name = std::move(name);
    return *this;
}

BusBuilder &BusBuilder::display(int line, int address, Glass glass, RomCode rom)
{
    at(line).devices[address] = std::make_unique<Lcd1602Module>(glass, rom);
    return *this;
}

BusBuilder &BusBuilder::device(int line, int address, uint8_t answer)
{
    at(line).devices[address] = std::make_unique<Responder>(answer);
    return *this;
}

BusBuilder &BusBuilder::noDeviceFile(int line)
{
    at(line).deviceFile = false;
    return *this;
}

BusBuilder &BusBuilder::noNameFile(int line)
{
    at(line).nameFile = false;
    return *this;
}

BusBuilder &BusBuilder::unreadableNameFile(int line)
{
    at(line).nameReadable = false;
    return *this;
}

BusBuilder &BusBuilder::classEntry(const std::string &entry, const std::string &name)
{
    bus->strayEntries[entry] = name;
    return *this;
}

BusBuilder &BusBuilder::refuseSelect(int line, int error)
{
    at(line).selectError = error;
    return *this;
}

BusBuilder &BusBuilder::kernelDriver(int line, int address)
{
    at(line).boundAddresses.push_back(address);
    return *this;
}

BusBuilder &BusBuilder::failTransfers(int line, int error, long after)
{
    at(line).failError = error;
    at(line).failAfter = after;
    return *this;
}

BusBuilder &BusBuilder::forChildProcesses()
{
    bus->childrenOnly = true;
    return *this;
}

BusBuilder &BusBuilder::wireTiming(long bitsPerSecond)
{
    bus->bitsPerSecond = bitsPerSecond;
    return *this;
}

BusBuilder &BusBuilder::operationHistory(std::size_t operations)
{
    history = operations;
    return *this;
}

BusBuilder &BusBuilder::journalLimit(std::size_t events)
{
    bus->journalLimit = events;
    return *this;
}

std::unique_ptr<Bus> BusBuilder::build()
{
    for (auto &[number, l] : bus->lines)
        for (auto &[address, device] : l.devices)
            if (auto *module = dynamic_cast<Lcd1602Module *>(device.get()))
                module->limitHistory(history);
    bus->start();
    return std::move(bus);
}

}  // namespace sim
