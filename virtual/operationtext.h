// SPDX-License-Identifier: MIT
#ifndef OPERATIONTEXT_H
#define OPERATIONTEXT_H

#include "sim/hd44780model.h"

#include <QString>

// What the controller executed, in words: "Set DDRAM address 0x40",
// "Write 'A' (0x41) at 0x05", "Read busy flag: busy, address 0x05",
// "Read 'A' (0x41) from DDRAM 0x05". The operation tells where its
// character went or came from; the instruction byte is read as the model
// reads it, a character as the controller's ROM shows it.
QString operationText(const sim::Hd44780::Operation &op, sim::RomCode rom = sim::RomCode::A00);

// The operation as one line of the log: its time in seconds, its text and
// what was wrong with its timing.
QString logLine(const sim::Hd44780::Operation &op, sim::RomCode rom = sim::RomCode::A00);

// A mode as the log, the status line and the report say it: "on" or "off".
QString onOff(bool on);

#endif
