// SPDX-License-Identifier: MIT
#ifndef LCD_NATIVE_H
#define LCD_NATIVE_H

// Display controllers with an I2C interface of their own: the AiP31068
// family (the HD44780's instruction set) and the ST7032 family (the same
// with an extended instruction set), at 0x3E. Each byte goes behind a
// control byte; they cannot be read.
#include "lcd/transport.h"

#include <memory>

class smbusdevice;

namespace native {

// The address that these controllers answer at.
constexpr int ADDRESS = 0x3E;

// The control byte before a data byte: Co, another control byte follows
// after the data byte (0: only data bytes follow); RS, the data byte is a
// character (0: an instruction).
constexpr uint8_t CONTROL_CO = 0x80;
constexpr uint8_t CONTROL_RS = 0x40;

}  // namespace native

// The ST7032's extended instruction set, reached with Function Set's IS
// bit; its datasheet's instruction table.
namespace st7032 {

constexpr uint8_t FUNCTION_IS     = 0x01;   // Function Set IS: the extended instructions
constexpr uint8_t OSC_FREQUENCY   = 0x10;   // Internal OSC frequency: BS, F2 to F0
constexpr uint8_t OSC_BIAS_1_4    = 0x08;   //   BS: 1/4 bias (0: 1/5)
constexpr uint8_t OSC_183HZ       = 0x04;   //   F2 to F0: the frame frequency, 183 Hz at 3 V
constexpr uint8_t CONTRAST_LOW    = 0x70;   // Contrast set: C3 to C0
constexpr uint8_t POWER_ICON      = 0x50;   // Power/ICON control/Contrast set
constexpr uint8_t ICON_ON         = 0x08;   //   Ion: the icons shown
constexpr uint8_t BOOSTER_ON      = 0x04;   //   Bon: the booster on, for a 3.3 V supply
constexpr uint8_t FOLLOWER        = 0x60;   // Follower control
constexpr uint8_t FOLLOWER_ON     = 0x08;   //   Fon
constexpr uint8_t FOLLOWER_RAB_4  = 0x04;   //   Rab2 to Rab0: the amplifier's ratio
// The contrast C5 to C0 that these modules are sold with a good look at.
constexpr int CONTRAST = 0x23;
// The follower's voltage takes this long to settle (the datasheet's
// initialisation waits more than 200 ms).
constexpr unsigned FOLLOWER_SETTLE_US = 200000;

}  // namespace st7032

// The PCA9633 LED driver beside the controller on the RGB modules: its
// registers as its datasheet numbers them, and the LEDs as the modules
// wire them.
namespace pca9633 {

constexpr uint8_t MODE1      = 0x00;   // SLEEP (bit 4) set at power-on: the oscillator off
constexpr uint8_t PWM_BLUE   = 0x02;   // PWM0
constexpr uint8_t PWM_GREEN  = 0x03;   // PWM1
constexpr uint8_t PWM_RED    = 0x04;   // PWM2
constexpr uint8_t LEDOUT     = 0x08;   // LDR0 to LDR3, two bits each: 00 off, 01 on, 10 by its PWM
constexpr uint8_t LEDOUT_PWM = 0xAA;   //   every LED by its PWM
constexpr uint8_t FULL       = 0xFF;   // a PWM's duty cycle, fully on
// The oscillator runs this long after SLEEP is cleared (the datasheet's 500 us).
constexpr unsigned OSCILLATOR_US = 500;

}  // namespace pca9633

namespace lcd {

// A native controller: each instruction or character one message of a
// control byte and the byte. The backlight is not the controller's: on an
// RGB module a PCA9633 at an address of its own lights it.
class NativeTransport : public Transport
{
public:
    enum Family { Aip31068, St7032 };
    // `ledAddress`: the RGB module's LED driver, -1 for none.
    NativeTransport(Family family, int line, int address = native::ADDRESS, int ledAddress = -1);
    ~NativeTransport() override;

    bool connected() const override;
    int width() const override { return 8; }
    // The LED driver woken and every LED fully lit (white); then the
    // ST7032's own set-up: the oscillator, the contrast, the booster and
    // the follower, in its extended instruction set (nothing for an
    // AiP31068).
    int start() override;
    // A bare nibble reaches the 8-bit interface as D7 to D4, with D3 to D0
    // low.
    int nibble(int rs, uint8_t nibble) override;
    int byte(int rs, uint8_t byte) override;
    // Refused: the controller is write-only.
    int read(int rs, int *written) override;
    // The LED driver's LEDs on or off; 0 without one.
    int backlight(int on) override;

private:
    int startLeds();

    Family family;
    std::unique_ptr<smbusdevice> chip;
    std::unique_ptr<smbusdevice> leds;
};

}  // namespace lcd

#endif
