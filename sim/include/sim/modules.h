// SPDX-License-Identifier: MIT
#ifndef SIM_MODULES_H
#define SIM_MODULES_H

#include "sim/devices.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The display modules beside the PCF8574 backpack: an HD44780 behind a
// Microchip MCP23008 or MCP23017 expander, and the controllers that take
// the instruction set over I2C themselves (AiP31068, ST7032), with the
// PCA9633 LED driver of the RGB modules.
namespace sim {

// The families of module, as lcd1602-virtual's --module names them.
enum class Family { Pcf8574, Mcp23008, Mcp23017, Aip31068, St7032 };
const char *familyName(Family family);
// False for a name that is no family.
bool familyFromName(const std::string &name, Family *family);
// The address that modules of the family are sold at.
int defaultAddress(Family family);
// Whether the family's controller hangs on an expander's pins.
bool onExpander(Family family);

// How an expander's pins (0 to 7 for GP0 to GP7; on the MCP23017 0 to 15
// for GPA0 to GPA7 and GPB0 to GPB7) join the module. -1: not connected
// (R/W then tied to ground; no backlight pin).
struct ExpanderLayout {
    backpack::Wiring wiring;
    // LEDs of an RGB backlight, red, green and blue, each lit while its pin
    // is driven low.
    std::array<int, 3> rgb{{-1, -1, -1}};
    // Buttons, each pulling its pin to ground while held down.
    std::vector<int> buttons;
};
constexpr int NOT_CONNECTED = -1;

// The MCP23008 backpack: GP1 RS, GP2 E, GP3 to GP6 D4 to D7, GP7 the
// backlight transistor (on when high); R/W tied to ground.
ExpanderLayout mcp23008Backpack();
// The MCP23017 RGB plate: GPB7 RS, GPB6 R/W, GPB5 E, GPB4 to GPB1 D4 to
// D7; the backlight's red on GPA6, green on GPA7, blue on GPB0; five
// buttons on GPA0 to GPA4.
ExpanderLayout rgbPlate();
// The plate's buttons, in the order of GPA0 to GPA4.
const std::vector<std::string> &plateButtons();

// The Microchip MCP23008 (one port) or MCP23017 (ports A and B) with an
// HD44780 module on its pins. Its registers as the datasheet gives them,
// at their reset values: IODIR 0xFF, IPOL, GPINTEN, DEFVAL, INTCON, IOCON,
// GPPU, INTF, INTCAP, OLAT 0x00, GPIO the pins' levels. The first byte of
// a write message sets the address pointer and the bytes after it write
// from there; a read gives the registers from the pointer on. The pointer
// steps after each byte (IOCON.SEQOP clear) and wraps after the last
// register; with SEQOP set it stays (on the MCP23017 in bank 0 it toggles
// between a register's A and B halves). On the MCP23017 IOCON.BANK picks
// the register map: bank 0 pairs each register's A and B (0x00 IODIRA,
// 0x01 IODIRB, ... 0x15 OLATB), bank 1 puts port A at 0x00-0x0A and port
// B at 0x10-0x1A. Unimplemented addresses read 0x00 and take no writes.
//
// A pin set as output drives its OLAT bit; an input reads what drives it:
// the controller on a data line in a read cycle, a button held down low,
// the pull-up (GPPU) or the controller's own pull-ups on RS, R/W and the
// data lines high, anything else low. The controller sees DB0 to DB3 high.
class Mcp230xxModule : public Device, public DisplayModule
{
public:
    Mcp230xxModule(int ports, ExpanderLayout layout, Glass glass = Glass(), RomCode rom = RomCode::A00);
    std::unique_ptr<Device> clone() const override { return std::make_unique<Mcp230xxModule>(*this); }

    const char *family() const override { return ports == 1 ? "mcp23008" : "mcp23017"; }
    void start(bool read, Nanos t) override;
    void sendByte(uint8_t byte, Nanos t) override;
    uint8_t receiveByte(Nanos t) override;
    void powerCycle(Nanos t) override;

    bool backlight() const override;
    int backlightColour() const override;
    std::vector<std::string> buttonNames() const override;
    unsigned buttonsPressed() const override { return pressed; }
    void pressButton(int button, bool down, Nanos t) override;
    std::string wiring() const override;

    // The register at an address as a read would give it at time t,
    // without stepping the pointer or clearing an interrupt.
    uint8_t registerAt(int address, Nanos t) const;
    const ExpanderLayout &layout() const { return pinsOf; }

private:
    // A register of one port, in the MCP23008's order.
    enum Register { IODIR, IPOL, GPINTEN, DEFVAL, INTCON, IOCON, GPPU, INTF, INTCAP, GPIO, OLAT, REGISTERS };
    struct Port {
        uint8_t reg[REGISTERS] = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    };
    // The register and port at an address in the present bank; false for an
    // unimplemented address.
    bool decode(int address, Register *reg, int *port) const;
    int nextAddress(int address) const;
    uint8_t readRegister(Register reg, int port, Nanos t) const;
    void writeRegister(Register reg, int port, uint8_t value, Nanos t);

    // The pins as one word (bit 0 GP0 or GPA0), those set as outputs, and
    // the level each has at time t.
    uint16_t outputs() const;
    uint16_t latches() const;
    uint16_t levels(Nanos t) const;
    // The level the module sees on a pin that the expander drives, or that
    // it leaves to the module's own pull-ups or to nothing.
    bool lineLevel(int pin, bool pulledUp) const;
    void pinsChanged(Nanos t);
    void checkInterrupts(Nanos t);

    int ports;
    ExpanderLayout pinsOf;
    Port port[2];
    int pointer = 0;
    bool addressNext = false;       // the next byte written sets the pointer
    unsigned pressed = 0;
    uint16_t lastInputs = 0;        // the input levels that interrupt-on-change compares with
};

// The NXP PCA9633 four-channel LED driver as the RGB modules use it: PWM0
// (0x02) the blue LED, PWM1 (0x03) green, PWM2 (0x04) red. Its registers at
// their reset values: MODE1 0x11 (asleep: the oscillator off), MODE2 0x01,
// PWM0-PWM3 0x00, GRPPWM 0xFF, GRPFREQ 0x00, LEDOUT 0x00 (every LED off),
// SUBADR1-3 0xE2, 0xE4, 0xE8, ALLCALLADR 0xE0. The first byte of a write
// is the control register: the register's address in bits 3-0 and the
// auto-increment flags in bits 7-5 (100: every register, rolling over to
// 0x00 after 0x0C; 101: PWM0-PWM3; 110: GRPPWM-GRPFREQ; 111: PWM0 to
// GRPFREQ; 000: none).
class Pca9633
{
public:
    static constexpr int REGISTERS = 13;

    void start(bool read);
    void sendByte(uint8_t byte);
    uint8_t receiveByte();
    uint8_t registerAt(int address) const { return reg[address & 0x0F]; }
    // The colour it shows as 0xRRGGBB: each LED as LEDOUT sets it (off,
    // fully on, its PWM, its PWM dimmed by GRPPWM); asleep, without the
    // oscillator, a PWM-driven LED stays dark.
    int colour() const;

private:
    int channel(int led) const;
    void step();

    uint8_t reg[16] = {0x11, 0x01, 0, 0, 0, 0, 0xFF, 0, 0, 0xE2, 0xE4, 0xE8, 0xE0, 0, 0, 0};
    int pointer = 0;
    uint8_t autoIncrement = 0;
    bool controlNext = false;
};

// The controllers that take the instruction set over I2C themselves.
enum class NativeController { Aip31068, St7032 };

// An AiP31068 or ST7032 module: write-only (a read is not acknowledged).
// Each message is control bytes and data bytes: a control byte's Co (bit 7)
// set says a data byte and then another control byte follow, Co clear that
// every byte after it is data; its RS (bit 6) says whether those data bytes
// are instructions or characters. The ST7032 adds its extended instruction
// set, chosen with Function Set's IS (bit 0): the internal oscillator,
// icon RAM addresses, power (icons, booster, contrast's high bits), the
// voltage follower and the contrast's low bits. An RGB module carries a
// PCA9633 beside it, at an address of its own.
class NativeModule : public Device, public DisplayModule
{
public:
    NativeModule(NativeController controller, Glass glass = Glass(), RomCode rom = RomCode::A00,
                 bool rgbBacklight = false);
    std::unique_ptr<Device> clone() const override { return std::make_unique<NativeModule>(*this); }

    const char *family() const override { return kind == NativeController::Aip31068 ? "aip31068" : "st7032"; }
    bool acknowledges(bool read) const override { return !read; }
    void start(bool read, Nanos t) override;
    void sendByte(uint8_t byte, Nanos t) override;
    uint8_t receiveByte(Nanos) override { return 0xFF; }
    void powerCycle(Nanos t) override;

    // Without an LED driver the backlight is always on.
    bool backlight() const override { return !rgb || backlightColour() != 0; }
    int backlightColour() const override { return rgb ? leds.colour() : -1; }
    bool hasLedDriver() const { return rgb; }
    Pca9633 &ledDriver() { return leds; }
    const Pca9633 &ledDriver() const { return leds; }
    // The LED driver took a byte at time t: the colour may have changed.
    void ledsChanged(Nanos t) { tellWatcher(t, false); }

    // The ST7032's extended state.
    bool extendedInstructions() const { return is; }
    int contrast() const { return contrastValue; }
    bool boosterOn() const { return booster; }
    bool iconsOn() const { return icons; }
    bool followerOn() const { return follower; }
    uint8_t oscillator() const { return osc; }
    // Icon RAM: 16 addresses of 5 bits.
    static constexpr int ICON_RAM_SIZE = 16;
    uint8_t iconRam(int address) const { return iconData[address & 0x0F]; }

private:
    void take(bool rs, uint8_t value, Nanos t);
    bool extendedInstruction(uint8_t value, Nanos t);

    NativeController kind;
    bool rgb;
    Pca9633 leds;
    bool controlNext = true;    // the next byte is a control byte
    bool lastControl = false;   // Co was clear: data to the end of the message
    bool rs = false;
    // ST7032: the instruction table and its extended state.
    bool is = false;
    bool iconAddressing = false;
    int iconAddress = 0;
    int contrastValue = 0;
    bool booster = false, icons = false, follower = false;
    uint8_t osc = 0;
    uint8_t iconData[ICON_RAM_SIZE] = {};
};

// The address of an RGB module's LED driver: every byte goes to the
// PCA9633 of the module it belongs to, which the same adapter holds.
class LedDriverPort : public Device
{
public:
    explicit LedDriverPort(NativeModule *module) : module(module) {}
    std::unique_ptr<Device> clone() const override { return std::make_unique<LedDriverPort>(*this); }
    void start(bool read, Nanos) override { module->ledDriver().start(read); }
    void sendByte(uint8_t byte, Nanos t) override;
    uint8_t receiveByte(Nanos) override { return module->ledDriver().receiveByte(); }

private:
    NativeModule *module;
};

// A display module of any family as a bus is built with it.
struct ModuleSetup {
    Family family = Family::Pcf8574;
    Glass glass;
    RomCode rom = RomCode::A00;
    Backpack board;             // a PCF8574 backpack: its wiring and faults
    bool layoutGiven = false;   // an MCP230xx: its pins as `layout` says, else the family's own
    ExpanderLayout layout;
    bool rgb = false;           // a native controller with a PCA9633 beside it
};
// The module that a setup describes, as a device on the line.
std::unique_ptr<Device> makeModule(const ModuleSetup &setup);

}  // namespace sim

#endif
