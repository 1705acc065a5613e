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
// each rule of the timing that it broke, at the strobe that broke it, with
// that strobe's time: "<- sent while the controller was busy: high nibble
// at 0.001400 s, 120.000 us early (Clear display (0x01) until 0.001520 s)".
QString logLine(const sim::Hd44780::Operation &op, sim::RomCode rom = sim::RomCode::A00);

// What the controller was executing: an instruction in words, or the
// character written or read ("Write 0x41").
QString executionText(const sim::Hd44780::Execution &execution);

// The names that the JSON report gives a rule ("busy", "enable-pulse",
// "enable-cycle", "address-setup", "data-setup", "hold"), its kind ("busy",
// "strobe", "setup") and a strobe ("byte", "high", "low").
QString ruleName(sim::Hd44780::Rule rule);
QString kindName(sim::Hd44780::Kind kind);
QString nibbleName(sim::Hd44780::Nibble nibble);

// A mode as the log, the status line and the report say it: "on" or "off".
QString onOff(bool on);

#endif
