// SPDX-License-Identifier: MIT
#include "lcd/native.h"

#include "i2c/smbusdevice.h"
#include "lcd/hd44780.h"
#include "lcd/lcd1602.h"

#include <cerrno>

namespace lcd {

namespace {

// The execution time of the ST7032's instructions other than Clear Display
// and Return Home is 26.3 us at its 380 kHz clock; the driver's own 50 us
// covers it, as it covers the AiP31068's 37 us.
constexpr unsigned EXECUTION_US = 50;

}  // namespace

// A negative `ledAddress` means a module without an LED driver: `leds` stays null, and the other
// methods test for that.
NativeTransport::NativeTransport(Family family, int line, int address, int ledAddress)
    : family(family), chip(std::make_unique<smbusdevice>(line, address)),
      leds(ledAddress >= 0 ? std::make_unique<smbusdevice>(line, ledAddress) : nullptr)
{
}

NativeTransport::~NativeTransport() = default;

bool NativeTransport::connected() const
{
    // Tells whether the descriptors opened, not whether a chip answers; with an LED driver both
    // must have opened.
    return chip->get_isconnected() && (!leds || leds->get_isconnected());
}

// Needs `leds` to be set, which start() checks before the call.
int NativeTransport::startLeds()
{
    int failed = 0;
    // Keeps the latest error and lets the remaining writes go ahead, so one failed write does not
    // cut the sequence short.
    auto note = [&failed](int r) {
        if (r < 0)
            failed = r;
    };
    note(leds->writeregister(pca9633::MODE1, 0x00));
    hd44780::delay(pca9633::OSCILLATOR_US);
    // The duty registers are loaded before LEDOUT hands the outputs to them, so the colours come
    // on at full duty.
    for (uint8_t pwm : {pca9633::PWM_BLUE, pca9633::PWM_GREEN, pca9633::PWM_RED})
        note(leds->writeregister(pwm, pca9633::FULL));
    note(leds->writeregister(pca9633::LEDOUT, pca9633::LEDOUT_PWM));
    return failed;
}

int NativeTransport::start()
{
    const int lit = leds ? startLeds() : 0;
    // Only the ST7032 needs the extended setup below; for the other family the LED result is the
    // whole result.
    if (family != St7032)
        return lit;
    using namespace st7032;
    const uint8_t twoLines = uint8_t(hd44780::FUNCTION_SET | hd44780::DATA_8BIT | hd44780::TWO_LINES);
    // The second step selects the extended instruction set that the later ones belong to, so it
    // must precede them. The contrast is split over two instructions: a value of 0x28 would put
    // 0x8 in the first and 0x2 in the second.
    const uint8_t steps[] = {
        twoLines,
        uint8_t(twoLines | FUNCTION_IS),
        uint8_t(OSC_FREQUENCY | OSC_183HZ),
        uint8_t(CONTRAST_LOW | (CONTRAST & 0x0F)),
        uint8_t(POWER_ICON | BOOSTER_ON | ((CONTRAST >> 4) & 0x03)),
        uint8_t(FOLLOWER | FOLLOWER_ON | FOLLOWER_RAB_4),
    };
    int failed = 0;
    for (uint8_t step : steps) {
        if (const int r = byte(0, step))
            failed = r;
        hd44780::delay(EXECUTION_US);
    }
    hd44780::delay(FOLLOWER_SETTLE_US);
    // Back to the normal instruction set, where the driver's initialisation
    // goes on.
    if (const int r = byte(0, twoLines))
        failed = r;
    hd44780::delay(EXECUTION_US);
    // An error of the display controller takes precedence over one of the LEDs.
    return failed ? failed : lit;
}

int NativeTransport::nibble(int rs, uint8_t nibble)
{
    // The chip takes whole bytes, so the nibble travels in the upper half: 0x3 goes out as 0x30.
    return byte(rs, uint8_t((nibble & 0x0F) << 4));
}

int NativeTransport::byte(int rs, uint8_t value)
{
    // The register position of the SMBus write carries the control byte, which tells data (`rs`
    // set) from an instruction.
    const int result = chip->writeregister(rs ? native::CONTROL_RS : 0, value);
    return result < 0 ? result : 0;
}

int NativeTransport::read(int, int *written)
{
    *written = 0;
    return -EOPNOTSUPP;
}

int NativeTransport::backlight(int on)
{
    if (!leds)
        return 0;
    // Only LEDOUT changes; the duties set by startLeds() stay in the chip, so switching on again
    // needs no reload.
    const int result = leds->writeregister(pca9633::LEDOUT, on ? pca9633::LEDOUT_PWM : 0x00);
    return result < 0 ? result : 0;
}

}  // namespace lcd
