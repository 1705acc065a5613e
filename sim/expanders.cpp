// SPDX-License-Identifier: MIT
// The MCP23008 and MCP23017 with a display module on their pins: the
// registers as the datasheet maps them, the pins they drive, and what the
// controller, the backlight and the buttons make of those pins.
#include "sim/modules.h"

namespace sim {

namespace {

// IOCON bits.
constexpr uint8_t IOCON_BANK = 0x80;    // MCP23017: registers of a port together
constexpr uint8_t IOCON_SEQOP = 0x20;   // the address pointer does not step
// The bits of IOCON that each chip has.
constexpr uint8_t IOCON_MCP23008 = 0x3E;
constexpr uint8_t IOCON_MCP23017 = 0xFE;

// The MCP23017's bank 1 puts port B's registers this far above port A's.
constexpr int BANK1_PORT_B = 0x10;

// DB0 to DB3 are left open by the expander boards: the controller's pull-ups hold them high.
constexpr uint8_t DB0_DB3 = 0x0F;

constexpr uint16_t bit(int pin)
{
    return pin < 0 ? 0 : uint16_t(1u << pin);
}

const char *const PLATE_BUTTONS[] = {"select", "right", "down", "up", "left"};

}  // namespace

const char *familyName(Family family)
{
    switch (family) {
    case Family::Pcf8574:
        return "pcf8574";
    case Family::Mcp23008:
        return "mcp23008";
    case Family::Mcp23017:
        return "mcp23017";
    case Family::Aip31068:
        return "aip31068";
    case Family::St7032:
        break;
    }
    return "st7032";
}

bool familyFromName(const std::string &name, Family *family)
{
    for (Family f : {Family::Pcf8574, Family::Mcp23008, Family::Mcp23017, Family::Aip31068, Family::St7032}) {
        if (name == familyName(f)) {
            *family = f;
            return true;
        }
    }
    return false;
}

int defaultAddress(Family family)
{
    switch (family) {
    case Family::Pcf8574:
        return 0x27;
    case Family::Mcp23008:
    case Family::Mcp23017:
        return 0x20;
    case Family::Aip31068:
    case Family::St7032:
        break;
    }
    return 0x3E;
}

bool onExpander(Family family)
{
    return family == Family::Pcf8574 || family == Family::Mcp23008 || family == Family::Mcp23017;
}

std::unique_ptr<Device> makeModule(const ModuleSetup &setup)
{
    switch (setup.family) {
    case Family::Pcf8574:
        return std::make_unique<Lcd1602Module>(setup.glass, setup.rom, setup.board);
    case Family::Mcp23008:
        return std::make_unique<Mcp230xxModule>(1, setup.layoutGiven ? setup.layout : mcp23008Backpack(), setup.glass,
                                                setup.rom);
    case Family::Mcp23017:
        return std::make_unique<Mcp230xxModule>(2, setup.layoutGiven ? setup.layout : rgbPlate(), setup.glass, setup.rom);
    case Family::Aip31068:
        return std::make_unique<NativeModule>(NativeController::Aip31068, setup.glass, setup.rom, setup.rgb);
    case Family::St7032:
        break;
    }
    return std::make_unique<NativeModule>(NativeController::St7032, setup.glass, setup.rom, setup.rgb);
}

ExpanderLayout mcp23008Backpack()
{
    return {{1, NOT_CONNECTED, 2, 7, {3, 4, 5, 6}}, {{NOT_CONNECTED, NOT_CONNECTED, NOT_CONNECTED}}, {}};
}

ExpanderLayout rgbPlate()
{
    // Pins 8 to 15 are GPB0 to GPB7.
    return {{15, 14, 13, NOT_CONNECTED, {12, 11, 10, 9}}, {{6, 7, 8}}, {0, 1, 2, 3, 4}};
}

const std::vector<std::string> &plateButtons()
{
    static const std::vector<std::string> names(std::begin(PLATE_BUTTONS), std::end(PLATE_BUTTONS));
    return names;
}

Mcp230xxModule::Mcp230xxModule(int ports, ExpanderLayout layout, Glass glass, RomCode rom)
    : DisplayModule(glass, rom), ports(ports), pinsOf(std::move(layout))
{
    pinsChanged(Hd44780::LONG_AGO);
    lastInputs = levels(Hd44780::LONG_AGO);
}

void Mcp230xxModule::powerCycle(Nanos t)
{
    port[0] = port[1] = Port();
    pointer = 0;
    addressNext = false;
    resetController();
    pinsChanged(Hd44780::LONG_AGO);
    lastInputs = levels(t);
    tellWatcher(t, true);
}

bool Mcp230xxModule::decode(int address, Register *reg, int *p) const
{
    if (ports == 1) {
        *reg = Register(address);
        *p = 0;
        return address < REGISTERS;
    }
    if (!(port[0].reg[IOCON] & IOCON_BANK)) {
        *reg = Register(address / 2);
        *p = address % 2;
        return address < 2 * REGISTERS;
    }
    *p = address >= BANK1_PORT_B;
    *reg = Register(address - *p * BANK1_PORT_B);
    return *reg < REGISTERS;
}

int Mcp230xxModule::nextAddress(int address) const
{
    const bool bank1 = ports == 2 && (port[0].reg[IOCON] & IOCON_BANK);
    if (port[0].reg[IOCON] & IOCON_SEQOP)
        return ports == 2 && !bank1 ? address ^ 1 : address;
    const int last = ports == 1 ? REGISTERS - 1 : bank1 ? BANK1_PORT_B + REGISTERS - 1 : 2 * REGISTERS - 1;
    return address >= last ? 0 : address + 1;
}

void Mcp230xxModule::start(bool read, Nanos)
{
    addressNext = !read;
}

void Mcp230xxModule::sendByte(uint8_t byte, Nanos t)
{
    if (addressNext) {
        pointer = byte;
        addressNext = false;
        return;
    }
    Register reg;
    int p;
    if (decode(pointer, &reg, &p))
        writeRegister(reg, p, byte, t);
    pointer = nextAddress(pointer);
}

uint8_t Mcp230xxModule::receiveByte(Nanos t)
{
    Register reg;
    int p;
    uint8_t value = 0;
    if (decode(pointer, &reg, &p)) {
        if (reg == GPIO)
            lcd.output(t);      // a read of the pins takes what the controller drives
        value = readRegister(reg, p, t);
        // Reading GPIO or INTCAP ends the port's interrupt.
        if (reg == GPIO || reg == INTCAP)
            port[p].reg[INTF] = 0;
    }
    pointer = nextAddress(pointer);
    return value;
}

uint8_t Mcp230xxModule::registerAt(int address, Nanos t) const
{
    Register reg;
    int p;
    return decode(address, &reg, &p) ? readRegister(reg, p, t) : 0;
}

uint8_t Mcp230xxModule::readRegister(Register reg, int p, Nanos t) const
{
    if (reg != GPIO)
        return port[p].reg[reg];
    // Inputs read inverted where IPOL says so; outputs read their latch.
    const uint8_t level = uint8_t(levels(t) >> (8 * p));
    return uint8_t(level ^ (port[p].reg[IPOL] & port[p].reg[IODIR]));
}

void Mcp230xxModule::writeRegister(Register reg, int p, uint8_t value, Nanos t)
{
    switch (reg) {
    case INTF:
    case INTCAP:
        return;     // read-only
    case GPIO:
        reg = OLAT;     // a write to the pins sets their latch
        break;
    case IOCON:
        // One register, seen at both ports' addresses; bit 0 (and on the
        // MCP23008 BANK and MIRROR) is not implemented and reads 0.
        port[0].reg[IOCON] = port[1].reg[IOCON] = uint8_t(value & (ports == 1 ? IOCON_MCP23008 : IOCON_MCP23017));
        return;
    default:
        break;
    }
    port[p].reg[reg] = value;
    if (reg == OLAT || reg == IODIR || reg == GPPU)
        pinsChanged(t);
    checkInterrupts(t);
}

uint16_t Mcp230xxModule::outputs() const
{
    return uint16_t(~(port[0].reg[IODIR] | port[1].reg[IODIR] << 8) & (ports == 1 ? 0xFF : 0xFFFF));
}

uint16_t Mcp230xxModule::latches() const
{
    return uint16_t(port[0].reg[OLAT] | port[1].reg[OLAT] << 8);
}

bool Mcp230xxModule::lineLevel(int pin, bool pulledUp) const
{
    if (pin < 0)
        return false;
    if (outputs() & bit(pin))
        return latches() & bit(pin);
    const uint16_t pullUps = uint16_t(port[0].reg[GPPU] | port[1].reg[GPPU] << 8);
    return pulledUp || (pullUps & bit(pin));
}

// What each pin reads: an output its latch; an input the controller's
// data while it drives them, a held button low, a pull-up high.
uint16_t Mcp230xxModule::levels(Nanos t) const
{
    const backpack::Wiring &w = pinsOf.wiring;
    const uint16_t pullUps = uint16_t(port[0].reg[GPPU] | port[1].reg[GPPU] << 8);
    // The controller's own pull-ups hold RS, R/W and the data lines high.
    uint16_t high = uint16_t(pullUps | bit(w.rs) | bit(w.rw));
    for (int d = 0; d < 4; ++d)
        high |= bit(w.data[d]);
    const uint8_t driven = lcd.driven(t);
    for (int d = 0; d < 4; ++d)
        if (!(driven & (0x10 << d)))
            high &= uint16_t(~bit(w.data[d]));
    for (std::size_t b = 0; b < pinsOf.buttons.size(); ++b)
        if (pressed & (1u << b))
            high &= uint16_t(~bit(pinsOf.buttons[b]));
    return uint16_t((latches() & outputs()) | (high & ~outputs()));
}

void Mcp230xxModule::pinsChanged(Nanos t)
{
    const backpack::Wiring &w = pinsOf.wiring;
    uint8_t db = DB0_DB3;
    for (int d = 0; d < 4; ++d)
        if (lineLevel(w.data[d], true))
            db |= uint8_t(0x10 << d);
    // E has no pull-up: an input pin leaves it low.
    const bool e = (outputs() & bit(w.en)) && (latches() & bit(w.en));
    lcd.pins(lineLevel(w.rs, true), lineLevel(w.rw, true), e, db, t);
    // Outputs on data lines that the controller drives the other way fight it.
    bool fight = false;
    if (lcd.drivesData()) {
        const uint8_t driven = lcd.driven(t);
        for (int d = 0; d < 4; ++d) {
            const uint16_t p = bit(w.data[d]);
            fight |= (outputs() & p) && bool(latches() & p) != bool(driven & (0x10 << d));
        }
    }
    noteConflict(fight);
    if (t != Hd44780::LONG_AGO)
        tellWatcher(t, false);
}

// Interrupt-on-change: an input enabled in GPINTEN flags INTF when it
// differs from DEFVAL (INTCON set) or from its level before, and INTCAP
// takes the port's levels as the interrupt came.
void Mcp230xxModule::checkInterrupts(Nanos t)
{
    const uint16_t now = levels(t);
    for (int p = 0; p < ports; ++p) {
        Port &r = port[p];
        const uint8_t level = uint8_t(now >> (8 * p));
        const uint8_t before = uint8_t(lastInputs >> (8 * p));
        const uint8_t against = uint8_t((r.reg[INTCON] & r.reg[DEFVAL]) | (~r.reg[INTCON] & before));
        const uint8_t fired = uint8_t((level ^ against) & r.reg[GPINTEN] & r.reg[IODIR]);
        if (fired && !r.reg[INTF])
            r.reg[INTCAP] = uint8_t(level ^ (r.reg[IPOL] & r.reg[IODIR]));
        r.reg[INTF] |= fired;
    }
    lastInputs = now;
}

bool Mcp230xxModule::backlight() const
{
    if (pinsOf.rgb[0] >= 0)
        return backlightColour() != 0;
    return lineLevel(pinsOf.wiring.backlight, false);
}

// Each LED of the plate lights while its pin drives low.
int Mcp230xxModule::backlightColour() const
{
    if (pinsOf.rgb[0] < 0)
        return -1;
    int colour = 0;
    for (int c = 0; c < 3; ++c) {
        const uint16_t p = bit(pinsOf.rgb[std::size_t(c)]);
        if ((outputs() & p) && !(latches() & p))
            colour |= 0xFF << (8 * (2 - c));
    }
    return colour;
}

std::vector<std::string> Mcp230xxModule::buttonNames() const
{
    std::vector<std::string> names;
    for (std::size_t b = 0; b < pinsOf.buttons.size() && b < plateButtons().size(); ++b)
        names.push_back(plateButtons()[b]);
    return names;
}

void Mcp230xxModule::pressButton(int button, bool down, Nanos t)
{
    if (button < 0 || std::size_t(button) >= pinsOf.buttons.size())
        return;
    pressed = down ? pressed | 1u << button : pressed & ~(1u << button);
    checkInterrupts(t);
    tellWatcher(t, false);
}

std::string Mcp230xxModule::wiring() const
{
    const backpack::Wiring &w = pinsOf.wiring;
    std::string text = "rs=" + std::to_string(w.rs);
    if (w.rw >= 0)
        text += ",rw=" + std::to_string(w.rw);
    text += ",en=" + std::to_string(w.en);
    if (w.backlight >= 0)
        text += ",bl=" + std::to_string(w.backlight);
    for (int i = 0; i < 4; ++i)
        text += ",d" + std::to_string(4 + i) + "=" + std::to_string(w.data[i]);
    return text;
}

}  // namespace sim
