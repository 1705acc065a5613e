// SPDX-License-Identifier: MIT
#ifndef PINTEST_H
#define PINTEST_H

#include "lcd/backpack.h"

#include <cstdint>

class pcf8574;

// The expander's pins read back in the two states that are safe whatever
// the wiring: all low (E is low, so no controller drives a line), and all
// high (in every wiring a read cycle with all its data pins only pulled
// up, which the controller may pull down), and then low again. A PCF8574
// reads a pin written 0 as 0: a device that reads every pin high after
// they were all written low is no PCF8574, and a pin that reads high is
// stuck high. The pins that read low with all written high carry data
// lines that the controller drives low (or that are stuck low): they tell
// the wiring.
struct PinFindings {
    int error = 0;              // errno of the transfer that failed, 0 if none did
    bool expander = true;       // it answers as a PCF8574
    uint8_t readLow = 0;        // the pins as read after all were written low
    uint8_t stuckHigh = 0;      // pins that read high though written low
    uint8_t pulledLow = 0;      // pins that read low though all were written high
};

PinFindings testPins(pcf8574 &wire);

// The data pins of a wiring written high, E, R/W and RS low: those that
// read low are stuck low. Gives them, or sets *error to the errno of the
// transfer that failed.
uint8_t stuckLowDataPins(pcf8574 &wire, const backpack::Wiring &wiring, int *error);

#endif
