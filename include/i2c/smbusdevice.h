// SPDX-License-Identifier: MIT
#ifndef SMBUSDEVICE_H
#define SMBUSDEVICE_H

#include <cstdint>

// Handle on one device with registers on a Linux i2c-dev bus line: an
// MCP23008 or MCP23017 expander, or a display controller that takes a
// control byte before each data byte. It opens the line's device file and
// selects the address as the port expander does (the same two messages on
// standard output when that fails), and moves register values with libi2c.
class smbusdevice
{
public:
    smbusdevice(int line, int address);
    ~smbusdevice();

    smbusdevice(const smbusdevice &) = delete;
    smbusdevice &operator=(const smbusdevice &) = delete;

    bool get_isconnected() const;

    // One SMBus Write Byte Data: the register (or control byte) and its
    // value in one message. 0, or libi2c's negative errno.
    int writeregister(uint8_t reg, uint8_t value);
    // One SMBus Write Word Data: `value`'s low byte to `reg`, its high byte
    // to the register after it, as a chip with sequential addressing takes
    // them. 0, or libi2c's negative errno.
    int writeregisters(uint8_t reg, uint16_t value);
    // One SMBus Read Byte Data: the register's value (0 to 255), or libi2c's
    // negative errno.
    int readregister(uint8_t reg);
    // One SMBus Read Word Data: `reg` in the low byte, the register after it
    // in the high byte, or libi2c's negative errno.
    int readregisters(uint8_t reg);
    // One plain I2C read of `count` bytes into `bytes`, from wherever the
    // device's register pointer stands: `count`, or a negative errno.
    int readbytes(uint8_t *bytes, int count);

private:
    int myfile;
};

#endif
