// SPDX-License-Identifier: MIT
#ifndef CHECKOPTIONS_H
#define CHECKOPTIONS_H

// The command line of lcd1602-check:
//   lcd1602-check [--line N] [--address ADDR | --addresses FIRST[-LAST]]
//                 [--wiring LIST]... [--all-wirings] [--backlight on-high|on-low]
//                 [--soak SECONDS] [--json]
//   lcd1602-check --help | --version
#include "arguments.h"
#include "lcd/backpack.h"

#include <string>
#include <vector>

struct CheckOptions {
    Request request = Request::Run;     // Run: check the module
    std::string error;              // why the command line is refused
    int line = -1;                  // -1: every line the class directory lists
    // The addresses probed, in order: 0x20 to 0x27 (PCF8574) and 0x38 to
    // 0x3F (PCF8574A) unless --address or --addresses says otherwise.
    std::vector<int> addresses;
    // The wirings to test, from --wiring; empty: the one the probes find.
    std::vector<backpack::Wiring> wirings;
    bool allWirings = false;        // where the probes find no controller, write each sold wiring
    enum Backlight { BacklightUnknown, BacklightOnHigh, BacklightOnLow };
    Backlight backlight = BacklightUnknown;     // the polarity, where its pin's reads do not tell
    int soakSeconds = 0;            // rewrite and read back for this long; 0: no soak
    bool json = false;              // one JSON object on standard output

    // The arguments after the program's name.
    static CheckOptions parse(int argc, char **argv);
    static std::string usage();
};

#endif
