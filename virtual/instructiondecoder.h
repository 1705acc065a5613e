// SPDX-License-Identifier: MIT
#ifndef INSTRUCTIONDECODER_H
#define INSTRUCTIONDECODER_H

#include "sim/hd44780model.h"

#include <QString>

// Turns the instructions and characters that the controller executed into
// log lines: "Set DDRAM address 0x40", "Write 'A' (0x41) at 0x05". It runs
// the operations through a controller of its own to know where each
// character went.
class InstructionDecoder
{
public:
    struct Entry {
        sim::Nanos time;
        QString text;
        bool early;     // latched while the controller was still busy
        bool rushed;    // an enable strobe of it broke the interface timing
    };

    InstructionDecoder();

    Entry decode(const sim::Hd44780::Operation &op);
    // The entry as one line of the log: its time in seconds, the text and
    // what was wrong with its timing.
    static QString line(const Entry &entry);

private:
    QString instruction(uint8_t value) const;
    QString character(uint8_t value) const;
    void replay(const sim::Hd44780::Operation &op);

    sim::Hd44780 controller;
};

#endif
