// SPDX-License-Identifier: MIT
#ifndef DEVICEREPORT_H
#define DEVICEREPORT_H

#include "checkoptions.h"

#include <string>
#include <vector>

// What the check of one answering address found: its short line in the
// verdict, its entry in --json, and the details said after the verdict.
struct DeviceReport {
    enum Outcome {
        Works,          // a module that answers and holds what was written
        Fault,          // a module or backpack with a fault named in `faults`
        NoReads,        // an expander, but no controller answered reads
        UnknownWiring,  // a controller answered, in a wiring the probes did not decide
        OtherChip,      // no LCD backpack: another chip at the address
        BusFailed,      // a transfer failed twice: nothing was learnt of the module
        WriteOnly,      // a module that cannot be read took the text: the glass tells
    };

    int address = 0;
    std::string where;              // "0x27 on /dev/i2c-1"
    std::string family;             // "PCF8574", "PCF8574A", or words for another chip
    std::string wiring;             // the notation, or "unknown"
    int backlightPin = -1;          // -1: none found
    bool backlightOnHigh = true;    // the level that lights it, as the check drives it
    // Its polarity was read from its pin's load or given by --backlight;
    // false: it is driven on when high, as on most boards, but unknown.
    bool backlightKnown = false;
    Outcome outcome = NoReads;
    bool retried = false;           // BusFailed: each failed transfer went through when tried again
    std::vector<std::string> faults;    // each naming the line, pin or cause
    std::string summary;            // the device's line in the verdict
    std::string next;               // the next thing to try
    std::vector<std::string> details;

    bool works() const { return outcome == Works; }
    void say(const std::string &line) { details.push_back(line); }
};

// Where a device is checked, and how.
struct DeviceContext {
    int line;
    int address;
    std::string where;
    const CheckOptions &options;
};

// The check of one family of chips: true when the device at the address
// belongs to it, with *report filled in; false leaves it to the next
// family. Each family sits in files of its own and is listed in
// families.cpp; the PCF8574's comes last, since it takes any device that
// answers a Receive Byte.
using FamilyCheck = bool (*)(const DeviceContext &context, DeviceReport *report);
const std::vector<FamilyCheck> &families();

#endif
