// SPDX-License-Identifier: MIT
#ifndef CONTROLLERTEST_H
#define CONTROLLERTEST_H

#include <cstdint>
#include <string>
#include <vector>

class lcd1602;

// The controller read back through the backpack, after the display was
// brought up as the typing tool brings it up: the busy flag from Clear
// Display on until it clears, the address counter after each of three
// characters, and patterns that set and clear every data bit, in both
// nibbles, written to DDRAM and CGRAM and read back (of CGRAM, the five
// bits that a character's line shows).
struct ControllerFindings {
    int error = 0;                  // errno of the transfer that failed, 0 if none did
    bool busyAtFirstRead = false;   // the first read after Clear Display found the flag set
    bool busyCleared = false;       // a read found it clear in time
    long setMicros = 0;             // from Clear Display to the last read that found it set
    long clearMicros = 0;           // to the read that found it clear, or to the last one
    int busyReads = 0;              // reads of the flag made
    int lastBusyRead = 0;           // what the last of them gave
    std::vector<int> counter;       // the address counter after 0, 1, 2 and 3 characters
    int ramBytes = 0;               // bytes of the pattern read back
    int ramWrong = 0;               // of them, those read otherwise than written
    uint8_t wrongLines = 0;         // the data lines that carried the wrong bits, as bits DB4 to DB7
    std::string firstWrong;         // "0x55 at DDRAM 0x02 read as 0x75"

    bool counterSteps() const;
    // The controller answers reads and holds what was written.
    bool works() const { return !error && busyCleared && counterSteps() && ramBytes > 0 && !ramWrong; }
};

// The controller of the display that `lcd` drives, in the driver's wiring.
ControllerFindings testController(lcd1602 &lcd);

#endif
