// SPDX-License-Identifier: MIT
#ifndef LCD_EXPANDERS_H
#define LCD_EXPANDERS_H

// The display's lines on the pins of an I/O expander: the strobes that put
// a nibble on D4 to D7 and latch it with E, the same on every expander,
// and what each expander makes of a change of its pins. The PCF8574
// backpack in any wiring, the MCP23008 backpack, and the MCP23017 plate
// with its RGB backlight and five buttons (or an MCP23017 in a wiring).
#include "lcd/backpack.h"
#include "lcd/transport.h"

#include <memory>

class pcf8574;
class smbusdevice;

// The MCP23008's registers, as its datasheet numbers them.
namespace mcp23008 {

constexpr uint8_t IODIR = 0x00;   // direction: 1 input, 0 output; all inputs at reset
constexpr uint8_t GPPU  = 0x06;   // pull-ups of the inputs
constexpr uint8_t GPIO  = 0x09;   // the pins' levels; a write sets the output latch
constexpr uint8_t OLAT  = 0x0A;   // the output latch

}  // namespace mcp23008

// The MCP23017's registers with IOCON.BANK 0, as at reset: each register
// of port A followed by its twin of port B, so that sequential addressing
// moves a word A then B.
namespace mcp23017 {

constexpr uint8_t IODIRA = 0x00, IODIRB = 0x01;
constexpr uint8_t GPPUA  = 0x0C, GPPUB  = 0x0D;
constexpr uint8_t GPIOA  = 0x12, GPIOB  = 0x13;
constexpr uint8_t OLATA  = 0x14, OLATB  = 0x15;

// Pins 0 to 7 are GPA0 to GPA7, 8 to 15 GPB0 to GPB7.
constexpr int GPB0 = 8;

// The RGB plate's buttons on GPA0 to GPA4, each reading low when pressed
// (the inputs pulled up), as bits of buttons().
constexpr int SELECT = 0x01, RIGHT = 0x02, DOWN = 0x04, UP = 0x08, LEFT = 0x10;
constexpr int BUTTONS = 0x1F;
// Its backlight's LEDs, each lit while its pin is low: red GPA6, green
// GPA7, blue GPB0.
constexpr int RED = 6, GREEN = 7, BLUE = GPB0;

}  // namespace mcp23017

namespace lcd {

// The MCP23008 backpack: GP1 RS, GP2 E, GP3 to GP6 D4 to D7, GP7 the
// backlight, R/W tied to ground (GP0, which nothing uses, stands for it).
constexpr backpack::Wiring MCP23008_WIRING{1, 0, 2, 7, {3, 4, 5, 6}};
// The RGB plate's LCD lines on port B: GPB7 RS, GPB6 R/W, GPB5 E, and D4
// to D7 on GPB4 down to GPB1; its blue LED on GPB0.
constexpr backpack::Wiring PLATE_WIRING{15, 14, 13, mcp23017::BLUE, {12, 11, 10, 9}};

// The strobes on any expander. A pin's change is made in the shadow of the
// pins, dataout, and then all of it written; nothing is read back.
class PinTransport : public Transport
{
public:
    int width() const override { return 4; }
    int start() override;
    int nibble(int rs, uint8_t nibble) override;
    int byte(int rs, uint8_t byte) override;
    int read(int rs, int *written) override;
    int backlight(int on) override;

protected:
    // `wiring` numbers the expander's pins (0 to 15); `lights` are the pins
    // of the backlight, wiring.backlight and any others (the plate's three
    // LEDs), lit while high or, with `litLow`, while low. `readable`: R/W
    // reaches the module.
    PinTransport(const backpack::Wiring &wiring, unsigned lights, bool litLow, bool readable);

    // The pins as dataout has them, to the expander: 0 or a negative errno.
    virtual int writepins(unsigned pins) = 0;
    // The pins' levels, or a negative errno.
    virtual int readpins() = 0;
    // What the expander needs before the first write of start (its
    // directions); between the two halves of a read cycle's set-up, once
    // R/W is high, the data pins let go (`input`) and, once R/W is low
    // again, driven again.
    virtual int setup() { return 0; }
    virtual int datadirection(bool input) { (void)input; return 0; }

    const backpack::Wiring &pinwiring() const { return wiring; }
    // The pins that the module's lines and the backlight use.
    unsigned usedpins() const;
    unsigned datapins() const;

private:
    // dataout to the pins; a failure is kept for the operation's result.
    void writeout();
    void note(int result);
    void selectregister(int rs);

    int RS_PIN;
    int RW_PIN;
    int EN_PIN;
    int PW_PIN;         // the backlight's pins
    backpack::Wiring wiring;
    bool litLow;
    bool readable;
    unsigned dataout = 0;
    int error = 0;      // the last failure of the operation under way
};

// A PCF8574 backpack: each change of the pins is one Send Byte. Its pins
// are quasi-bidirectional: one written high is only pulled up, so a read
// cycle lets the controller drive the data lines by writing them high.
class Pcf8574Transport : public PinTransport
{
public:
    // On an expander handle of the caller's; or on one of its own.
    explicit Pcf8574Transport(pcf8574 *wire, const backpack::Wiring &wiring = backpack::COMMON_WIRING);
    Pcf8574Transport(std::unique_ptr<pcf8574> wire, const backpack::Wiring &wiring);
    ~Pcf8574Transport() override;
    bool connected() const override;

protected:
    int writepins(unsigned pins) override;
    int readpins() override;

private:
    std::unique_ptr<pcf8574> own;
    pcf8574 *wire;
};

// An MCP23008 backpack: all pins outputs, each change of them one write of
// GPIO. R/W is tied to ground there: no reads.
class Mcp23008Transport : public PinTransport
{
public:
    Mcp23008Transport(int line, int address, const backpack::Wiring &wiring = MCP23008_WIRING);
    ~Mcp23008Transport() override;
    bool connected() const override;

protected:
    int setup() override;
    int writepins(unsigned pins) override;
    int readpins() override;

private:
    std::unique_ptr<smbusdevice> chip;
};

// An MCP23017: the RGB plate (PLATE_WIRING, its three LEDs lit low, the
// buttons' pull-ups), or the module in another wiring of its 16 pins with
// the backlight on wiring.backlight, lit high. Each change of the pins is
// one write of the port that changed, or of both (a word from GPIOA).
// Reads turn the data pins to inputs for the cycle.
class Mcp23017Transport : public PinTransport
{
public:
    Mcp23017Transport(int line, int address, const backpack::Wiring &wiring = PLATE_WIRING);
    ~Mcp23017Transport() override;
    bool connected() const override;
    // Whether it is wired as the plate, with the buttons.
    bool plate() const { return isPlate; }
    // The plate's buttons pressed now, as mcp23017::SELECT to LEFT (one read
    // of GPIOA), or a negative errno; -EOPNOTSUPP in another wiring.
    int buttons();

protected:
    int setup() override;
    int writepins(unsigned pins) override;
    int readpins() override;
    int datadirection(bool input) override;

private:
    // The ports that hold pins of the mask: bit 0 port A, bit 1 port B.
    static int ports(unsigned pins);
    // The pins of the mask written to registers regA/regB of their ports.
    int writeports(uint8_t regA, unsigned pins, int which);

    std::unique_ptr<smbusdevice> chip;
    bool isPlate;
    int written = -1;   // the pins last written; -1 before any
};

}  // namespace lcd

#endif
