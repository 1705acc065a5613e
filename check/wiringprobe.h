// SPDX-License-Identifier: MIT
#ifndef WIRINGPROBE_H
#define WIRINGPROBE_H

#include "lcd/backpack.h"

#include <cstdint>

class Transfers;

// What the expander's pins tell about the backpack, from probes that no
// wiring can make the controller fight: a read cycle needs R/W and E both
// high, and the probes write only states in which, for every wiring still
// possible, either one of the two is low or all four data pins are high
// (only pulled up, which a controller may pull down):
//   - every pin low, then each pin alone high (at most one pin high);
//   - every pin high, a read cycle in every wiring: the pins that read low
//     carry data lines that the controller drives low; while none does,
//     enough of them to read every cell of the display RAM;
//   - while fewer than four data pins are known, the known ones set to a
//     pattern with at most one other pin high (an instruction, in the
//     wiring whose E that pin is), then every pin high again: a controller
//     that shows only blanks in 8-bit mode moves to other cells;
//   - once the four data pins are known, every pin high but one of the
//     other four: the two whose low level still leaves a read cycle (data
//     pins driven) are RS and the backlight, and the other two R/W and E.
struct WiringFindings {
    int error = 0;              // errno of the transfer that failed twice, 0 if none did
    bool expander = true;       // the reads follow the writes as a PCF8574's pins do
    bool constant = false;      // every read gave the same byte, whatever was written
    uint8_t constantByte = 0;   // that byte
    uint8_t stuckHigh = 0;      // pins that read high though written low
    uint8_t lowAlone = 0;       // pins that read low though written high with all others low
    uint8_t driven = 0;         // pins that a controller drove low in a read cycle
    uint8_t data = 0;           // the four data pins, once known (0 before)
    uint8_t readers = 0;        // of the others, those whose low level leaves a read cycle: RS, backlight
    uint8_t rwEn = 0;           // R/W and E, once told apart from RS and the backlight (0 before)
    int readCycles = 0;         // read cycles made with every pin high

    // The data pins known so far: driven ones and stuck-high ones.
    uint8_t knownData() const { return uint8_t(driven | stuckHigh); }
    // The reads fit the wiring (its data pins, backlight and control pins).
    bool fits(const backpack::Wiring &w) const;
    // The reads prove that driving the wiring fights no wiring still
    // possible: its data pins and its pair R/W and E are the ones found.
    bool safeToDrive(const backpack::Wiring &w) const;
};

WiringFindings probeWiring(Transfers &transfers);

#endif
