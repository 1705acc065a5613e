// SPDX-License-Identifier: MIT
#ifndef CONTROLLERTEST_H
#define CONTROLLERTEST_H

#include <cstdint>
#include <string>
#include <vector>

class ModuleLink;

// The controller read back through the backpack, after the display was
// brought up: the busy flag from Clear Display on until it clears, the
// address counter after each of three characters, a byte at the start of
// each row (0x00, 0x40, and 0x14 and 0x54 of four-row glasses), every one
// of the 80 cells holding its own address (an address line that is stuck
// or bridged makes cells share), and patterns that set and clear every
// data bit in DDRAM and CGRAM (of CGRAM, the five bits a line shows).
struct ControllerFindings {
    bool broken = false;            // a transfer failed twice: nothing below counts
    bool busyAtFirstRead = false;   // the first read after Clear Display found the flag set
    bool busyCleared = false;       // a read found it clear in time
    long setMicros = 0;             // from Clear Display to the last read that found it set
    long clearMicros = 0;           // to the read that found it clear, or to the last one
    long readMicros = 0;            // the longest time between two reads of the flag
    int busyReads = 0;              // reads of the flag made
    int lastBusyRead = 0;           // what the last of them gave
    std::vector<int> counter;       // the address counter after 0, 1, 2 and 3 characters
    std::vector<int> wrongRowStarts;    // the row starts that did not hold their byte
    int cellsWrong = 0;             // of the 80 cells, those that did not hold their address
    std::string firstWrongCell;     // "0x05 read as 0x45"
    uint8_t wrongAddressBits = 0;   // the address bits in which the cells read wrong differ
    int ramBytes = 0;               // bytes of the pattern read back
    int ramWrong = 0;               // of them, those read otherwise than written
    uint8_t wrongLines = 0;         // the data lines that carried the wrong bits, as bits DB4 to DB7
    std::string firstWrong;         // "0x55 at DDRAM 0x02 read as 0x75"

    bool counterSteps() const;
    bool memoryHolds() const { return ramBytes > 0 && !ramWrong && wrongRowStarts.empty() && !cellsWrong; }
    // The controller answers reads and holds what was written.
    bool works() const { return !broken && busyCleared && counterSteps() && memoryHolds(); }
};

ControllerFindings testController(ModuleLink &link);

#endif
