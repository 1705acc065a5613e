// SPDX-License-Identifier: MIT
#ifndef OPTIONTEXT_H
#define OPTIONTEXT_H

// What the three programs say about their command lines, each text written
// once: the version line, the refusal of a bad command line, the last line
// of a usage text, and what is wrong with a bus line or an address read by
// the bus module's rules (i2c/i2cbus.h). Plain C++, for lcd1602-check as
// for the two Qt programs; each program keeps its own list of options.
#include <string>

namespace optiontext {

// What --version prints: "lcd1602-check 0.1.0" and a newline.
std::string versionLine(const std::string &program);

// A refused command line, on standard error before exit status 2:
// "lcd1602-check: PROBLEM; see 'lcd1602-check --help'" and a newline.
std::string refusal(const std::string &program, const std::string &problem);

// The last line of every --help: "See the manual page: man lcd1602-check."
std::string manualLine(const std::string &program);

// Addresses from `low` to `high` as a usage or a message names them:
// "0x03 to 0x77".
std::string addressRange(int low, int high);

// An address that a device may not have, for `option`: "address '0x78'
// for --address is out of range: give 0x03 to 0x77". Every program words
// an address out of range so.
std::string deviceOutOfRange(const std::string &option, const std::string &value);

// --line N: empty, with *line set, or what is wrong with it.
std::string lineProblem(const std::string &value, int *line);

// An address that a device may have (0x03 to 0x77) for `option`, as the
// programs that probe take it: empty, with *address set, or what is wrong.
std::string deviceAddressProblem(const std::string &option, const std::string &value, int *address);

// Any 7-bit address (0x00 to 0x7F) for `option`, as the virtual display
// places a device: empty, with *address set, or what is wrong.
std::string anyAddressProblem(const std::string &option, const std::string &value, int *address);

// --addresses FIRST-LAST, or --addresses ADDRESS for that address alone,
// the addresses that a device may have: empty, with *first and *last set,
// or what is wrong (malformed, an end out of range, a range that runs
// backwards).
std::string addressesProblem(const std::string &value, int *first, int *last);

}  // namespace optiontext

#endif
