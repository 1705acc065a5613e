// SPDX-License-Identifier: MIT
#ifndef BACKPACK_H
#define BACKPACK_H

// How the usual PCF8574 backpack wires the expander's pins P0 to P7 to the
// display module: one bit of the expander byte per pin. The display driver
// and the simulated module both use these names.
namespace backpack {

constexpr int RS         = 0x01;   // P0: register select, high for a character
constexpr int RW         = 0x02;   // P1: read/write, held low: the driver only writes
constexpr int EN         = 0x04;   // P2: enable; the controller latches on its falling edge
constexpr int BACKLIGHT  = 0x08;   // P3: backlight transistor

// P4 to P7 carry the data lines D4 to D7: a nibble sits DATA_SHIFT bits up.
constexpr int DATA_SHIFT = 4;
constexpr int DATA_MASK  = 0xF0;

}  // namespace backpack

#endif
