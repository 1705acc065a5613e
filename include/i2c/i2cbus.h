// SPDX-License-Identifier: MIT
#ifndef I2CBUS_H
#define I2CBUS_H

// Access to the kernel's i2c-dev interface, one step a function: the bus
// lines that the class directory lists, a line's device file opened, an
// address selected and probed on it, and an address or a range of them
// read from a command line. Each caller keeps its own messages.
#include <string>
#include <vector>

namespace i2cbus {

// --- Bus lines ---------------------------------------------------------

// The class directory of the i2c-dev interface.
constexpr char CLASS_DIR[] = "/sys/class/i2c-dev/";

// One bus line as the class directory lists it: i2c-N and the first line of
// its name file (at most 255 bytes, without the newline), as the kernel's
// adapter driver wrote it.
struct Line {
    int number;
    std::string name;
};

// The lines of the class directory, in the order in which it yields them
// (not sorted: i2c-10 may come before i2c-2). Entries not named i2c-N are
// skipped, and so is a line whose name file cannot be opened; none when
// the directory cannot be opened.
std::vector<Line> lines();

// --- A line's device file and its addresses ------------------------------

// "/dev/i2c-N": line 1 gives /dev/i2c-1.
std::string devicePath(int line);

// Opens the line's device file read-write: the descriptor, or -1 with errno
// set.
int open(int line);

// Selects the 7-bit address on the descriptor with I2C_SLAVE_FORCE, which
// selects it even when a kernel driver has bound a device there: 0, or -1
// with errno set.
int selectAddress(int file, int address);

// Whether a device answers at the address: it is selected and acknowledges
// one SMBus Receive Byte, whatever byte it reads (an expander whose pins
// are all low reads 0x00). Sends no data byte.
bool probe(int file, int address);

// Whether a device answers at the address to an SMBus Quick Write: the
// address with the write bit and no data, as a write-only device (a
// display controller with an I2C interface of its own) acknowledges it.
bool probeWrite(int file, int address);

// The line's device file opened and the address selected, for a handle on
// the device: the descriptor, or -1. What fails is printed on standard
// output, "Couldn't open /dev/i2c-N." or the system's error text of the
// refused selection, and a descriptor whose selection was refused is
// closed: on it a transfer would go to 0x00, the general call that every
// device on the bus obeys.
int openDevice(int line, int address);

// --- Addresses on a command line ---------------------------------------

// The one rule for an address that a person writes: hexadecimal with 0x or
// 0X (0x3f) or decimal (63), blanks around it ignored. A decimal number
// with a leading zero (063) is refused, since it might be meant as octal.
// A well-formed number beyond the allowed addresses, however large, and a
// negative one are out of range rather than malformed.
enum class Parse { Valid, OutOfRange, Malformed };

// The addresses that a device may have: 0x00 to 0x02 and 0x78 to 0x7F are
// reserved by the I2C bus standard for other uses.
constexpr int FIRST_DEVICE_ADDRESS = 0x03;
constexpr int LAST_DEVICE_ADDRESS = 0x77;
// Every 7-bit address.
constexpr int FIRST_ADDRESS = 0x00;
constexpr int LAST_ADDRESS = 0x7F;

// Reads one address, allowed from `low` to `high`, into *value. *value is
// set only for Valid.
Parse parseAddress(const std::string &text, int low, int high, int *value);

// A range FIRST-LAST: two addresses after the rule above, joined by one '-'.
// Malformed unless both ends are well-formed; otherwise OutOfRange when
// either end is, with *wrong set to that end's text. *first and *last are
// set only for Valid; a range that runs backwards is Valid here, for the
// caller to judge.
Parse parseRange(const std::string &text, int low, int high, int *first, int *last, std::string *wrong);

// The value of --addresses FIRST-LAST, or of --addresses ADDRESS for that
// address alone, the addresses that a device may have, as the programs
// that probe take it: empty, with *first and *last
// set, or what is wrong with it (malformed, an end out of range, a range
// that runs backwards), in the programs' own words.
std::string addressesProblem(const std::string &value, int *first, int *last);

}  // namespace i2cbus

#endif
