// SPDX-License-Identifier: MIT
#include "lcd/expanders.h"

#include "i2c/pcf8574.h"
#include "i2c/smbusdevice.h"
#include "lcd/hd44780.h"
#include "lcd/lcd1602.h"

#include <cerrno>

namespace lcd {

namespace {

// One enable strobe: RS and the data lines set up before E rises (tAS,
// tDSW), then E held high (PWEH); the datasheet asks 40 ns, 80 ns and 230 ns.
constexpr unsigned ENABLE_SETUP_US = 3;
constexpr unsigned ENABLE_PULSE_US = 5;

constexpr unsigned bit(int pin)
{
    return 1u << pin;
}

// The pins that carry a nibble (bit 0 on D4 to bit 3 on D7), and back.
unsigned nibblePins(const backpack::Wiring &w, unsigned nibble)
{
    unsigned pins = 0;
    for (int i = 0; i < 4; ++i)
        if (nibble & (1u << i))
            pins |= bit(w.data[i]);
    return pins;
}

unsigned pinsNibble(const backpack::Wiring &w, unsigned pins)
{
    unsigned nibble = 0;
    for (int i = 0; i < 4; ++i)
        if (pins & bit(w.data[i]))
            nibble |= 1u << i;
    return nibble;
}

}  // namespace

// --- The strobes, on any expander -----------------------------------------

PinTransport::PinTransport(const backpack::Wiring &wiring, unsigned lights, bool litLow, bool readable)
    : RS_PIN(int(bit(wiring.rs))), RW_PIN(int(bit(wiring.rw))), EN_PIN(int(bit(wiring.en))),
      PW_PIN(int(lights | bit(wiring.backlight))), wiring(wiring), litLow(litLow), readable(readable)
{
}

unsigned PinTransport::datapins() const
{
    return nibblePins(wiring, 0xF);
}

unsigned PinTransport::usedpins() const
{
    return unsigned(RS_PIN | RW_PIN | EN_PIN | PW_PIN) | datapins();
}

int PinTransport::start()
{
    // RS, R/W, E and the data lines low, the backlight lit.
    error = 0;
    note(setup());
    dataout = litLow ? 0 : unsigned(PW_PIN);
    writeout();
    return error;
}

void PinTransport::selectregister(int rs)
{
    if (rs)
        dataout |= unsigned(RS_PIN);
    else
        dataout &= ~unsigned(RS_PIN);
}

int PinTransport::nibble(int rs, uint8_t data)
{
    error = 0;
    selectregister(rs);
    writeout();

    dataout = nibblePins(wiring, data & 0x0F) | (dataout & ~datapins());
    writeout();

    // The controller latches D4 to D7 on the falling edge of E.
    dataout &= ~unsigned(EN_PIN);
    writeout();
    hd44780::delay(ENABLE_SETUP_US);
    dataout |= unsigned(EN_PIN);
    writeout();
    hd44780::delay(ENABLE_PULSE_US);
    dataout &= ~unsigned(EN_PIN);
    writeout();
    return error;
}

int PinTransport::byte(int rs, uint8_t data)
{
    error = 0;
    selectregister(rs);
    writeout();
    dataout &= ~unsigned(EN_PIN);
    writeout();
    int failed = error;
    for (int r : {nibble(rs, uint8_t((data & 0xF0) >> 4)), nibble(rs, data & 0x0F)})
        if (r < 0)
            failed = r;
    return error = failed;
}

int PinTransport::read(int rs, int *written)
{
    *written = 0;
    if (!readable)
        return -EOPNOTSUPP;
    error = 0;
    // The data pins go high, with R/W, while E is low, before any strobe
    // lets the controller drive them: on a PCF8574 a pin written 1 is only
    // pulled up, one written 0 would be held low against the controller.
    selectregister(rs);
    dataout = (dataout | unsigned(RW_PIN) | datapins()) & ~unsigned(EN_PIN);
    writeout();
    note(datadirection(true));

    int value = 0;
    int failed = 0;
    for (int half = 0; half < 2; ++half) {
        // The controller drives the lines while E is high; both strobes are
        // made whatever the reads give, so that the next byte starts with
        // its high nibble.
        dataout |= unsigned(EN_PIN);
        writeout();
        hd44780::delay(ENABLE_PULSE_US);
        const int pins = readpins();
        dataout &= ~unsigned(EN_PIN);
        writeout();
        if (pins < 0 && !failed)
            failed = pins;
        value = value << 4 | int(pinsNibble(wiring, unsigned(pins)));
    }
    dataout &= ~unsigned(RW_PIN);
    writeout();
    note(datadirection(false));
    *written = error;
    return failed ? failed : value;
}

int PinTransport::backlight(int on)
{
    error = 0;
    if (bool(on) != litLow)
        dataout |= unsigned(PW_PIN);
    else
        dataout &= ~unsigned(PW_PIN);
    writeout();
    return error;
}

void PinTransport::writeout()
{
    note(writepins(dataout));
}

void PinTransport::note(int result)
{
    if (result < 0)
        error = result;
}

// --- PCF8574 ----------------------------------------------------------------

Pcf8574Transport::Pcf8574Transport(pcf8574 *wire, const backpack::Wiring &wiring)
    : PinTransport(wiring, 0, false, true), wire(wire)
{
}

Pcf8574Transport::Pcf8574Transport(std::unique_ptr<pcf8574> wire, const backpack::Wiring &wiring)
    : PinTransport(wiring, 0, false, true), own(std::move(wire)), wire(own.get())
{
}

Pcf8574Transport::~Pcf8574Transport() = default;

bool Pcf8574Transport::connected() const
{
    return wire->get_isconnected();
}

int Pcf8574Transport::writepins(unsigned pins)
{
    return wire->write(uint8_t(pins));
}

int Pcf8574Transport::readpins()
{
    return wire->read();
}

// --- MCP23008 ---------------------------------------------------------------

Mcp23008Transport::Mcp23008Transport(int line, int address, const backpack::Wiring &wiring)
    : PinTransport(wiring, 0, false, false), chip(std::make_unique<smbusdevice>(line, address))
{
}

Mcp23008Transport::~Mcp23008Transport() = default;

bool Mcp23008Transport::connected() const
{
    return chip->get_isconnected();
}

int Mcp23008Transport::setup()
{
    // All pins outputs: they come up as inputs.
    return chip->writeregister(mcp23008::IODIR, 0x00);
}

int Mcp23008Transport::writepins(unsigned pins)
{
    return chip->writeregister(mcp23008::GPIO, uint8_t(pins));
}

int Mcp23008Transport::readpins()
{
    return -EOPNOTSUPP;
}

// --- MCP23017 ---------------------------------------------------------------

Mcp23017Transport::Mcp23017Transport(int line, int address, const backpack::Wiring &wiring)
    : PinTransport(wiring, wiring == PLATE_WIRING ? bit(mcp23017::RED) | bit(mcp23017::GREEN) : 0,
                   wiring == PLATE_WIRING, true),
      chip(std::make_unique<smbusdevice>(line, address)), isPlate(wiring == PLATE_WIRING)
{
}

Mcp23017Transport::~Mcp23017Transport() = default;

bool Mcp23017Transport::connected() const
{
    return chip->get_isconnected();
}

int Mcp23017Transport::ports(unsigned pins)
{
    return (pins & 0x00FF ? 1 : 0) | (pins & 0xFF00 ? 2 : 0);
}

int Mcp23017Transport::writeports(uint8_t regA, unsigned pins, int which)
{
    if (which == 1)
        return chip->writeregister(regA, uint8_t(pins));
    if (which == 2)
        return chip->writeregister(uint8_t(regA + 1), uint8_t(pins >> 8));
    return chip->writeregisters(regA, uint16_t(pins));
}

int Mcp23017Transport::setup()
{
    // The module's lines and the backlight outputs, every other pin an
    // input; the plate's buttons pulled up, so that a pressed one reads low.
    written = -1;
    int result = 0;
    if (isPlate) {
        result = chip->writeregister(mcp23017::GPPUA, mcp23017::BUTTONS);
    }
    const int directions = chip->writeregisters(mcp23017::IODIRA, uint16_t(~usedpins()));
    return directions < 0 ? directions : result;
}

int Mcp23017Transport::writepins(unsigned pins)
{
    // The ports whose pins changed; a write that changes nothing (the
    // strobes repeat the pins) goes to the port of E.
    int which = written < 0 ? ports(usedpins()) : ports((pins ^ unsigned(written)) & usedpins());
    if (!which)
        which = ports(1u << pinwiring().en);
    written = int(pins);
    return writeports(mcp23017::GPIOA, pins, which);
}

int Mcp23017Transport::readpins()
{
    const int which = ports(datapins());
    if (which == 3)
        return chip->readregisters(mcp23017::GPIOA);
    const int value = chip->readregister(which == 1 ? mcp23017::GPIOA : mcp23017::GPIOB);
    return value < 0 || which == 1 ? value : value << 8;
}

int Mcp23017Transport::datadirection(bool input)
{
    const unsigned inputs = ~usedpins() | (input ? datapins() : 0);
    return writeports(mcp23017::IODIRA, inputs & 0xFFFF, ports(datapins()));
}

int Mcp23017Transport::buttons()
{
    if (!isPlate)
        return -EOPNOTSUPP;
    const int levels = chip->readregister(mcp23017::GPIOA);
    return levels < 0 ? levels : ~levels & mcp23017::BUTTONS;
}

}  // namespace lcd
