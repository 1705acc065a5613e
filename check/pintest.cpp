// SPDX-License-Identifier: MIT
#include "pintest.h"

#include "i2c/pcf8574.h"

namespace {

constexpr uint8_t NO_PINS = 0x00;
constexpr uint8_t ALL_PINS = 0xFF;

// Writes the pins and reads them back: the byte read, or the negative errno.
int writeAndRead(pcf8574 &wire, uint8_t pins)
{
    const int written = wire.write(pins);
    return written < 0 ? written : wire.read();
}

}  // namespace

PinFindings testPins(pcf8574 &wire)
{
    PinFindings found;
    const int low = writeAndRead(wire, NO_PINS);
    if (low < 0) {
        found.error = -low;
        return found;
    }
    found.readLow = uint8_t(low);
    if (low == ALL_PINS) {
        found.expander = false;
        return found;
    }
    found.stuckHigh = uint8_t(low);

    const int high = writeAndRead(wire, ALL_PINS);
    // Low again, which ends the read cycle in every wiring.
    const int ended = wire.write(NO_PINS);
    if (high < 0 || ended < 0) {
        found.error = high < 0 ? -high : -ended;
        return found;
    }
    found.pulledLow = uint8_t(~high);
    return found;
}

uint8_t stuckLowDataPins(pcf8574 &wire, const backpack::Wiring &wiring, int *error)
{
    // Only pulled up, and nothing drives them while E is low.
    const uint8_t data = backpack::dataMask(wiring);
    const int read = writeAndRead(wire, uint8_t(data | backpack::pin(wiring.backlight)));
    if (read < 0) {
        *error = -read;
        return 0;
    }
    return uint8_t(data & ~read);
}
