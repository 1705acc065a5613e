// SPDX-License-Identifier: MIT
#ifndef PCF8574_H
#define PCF8574_H

#include <cstdint>

// The addresses that a backpack's expander answers at: 0x20 plus its
// address pins A2 A1 A0 for a PCF8574, 0x38 plus them for a PCF8574A.
constexpr int PCF8574_FIRST = 0x20, PCF8574_LAST = 0x27;
constexpr int PCF8574A_FIRST = 0x38, PCF8574A_LAST = 0x3F;

// Handle on one PCF8574 8-bit I/O expander on a Linux i2c-dev bus line.
// A byte written sets the pins P0 to P7 (bit 0 on P0); a byte read is their level.
class pcf8574
{
public:
    pcf8574(int line, int address);
    ~pcf8574();

    pcf8574(const pcf8574 &) = delete;
    pcf8574 &operator=(const pcf8574 &) = delete;

    bool get_isconnected();
    int get_i2c_line();
    int get_i2c_address();

    // One SMBus Receive Byte: the pin levels (0 to 255), or libi2c's negative errno.
    int read();
    // One SMBus Send Byte: 0, or libi2c's negative errno.
    int write(uint8_t byte);

private:
    // The expander has no registers to mirror: empty, kept on purpose.
    struct registers_struct {
    };

    int i2c_line;
    int i2c_address;
    int myfile;
    bool isconnected;
    registers_struct registers;
};

#endif
