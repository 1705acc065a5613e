// SPDX-License-Identifier: MIT
#include "i2c/pcf8574.h"

#include "i2c/i2cbus.h"

#include <cerrno>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

pcf8574::pcf8574(int line, int address)
    : i2c_line(line), i2c_address(address), myfile(-1), isconnected(false)
{
    myfile = i2cbus::openDevice(line, address);
    if (myfile == -1)
        return;
    isconnected = true;
}

pcf8574::~pcf8574()
{
    if (myfile != -1)
        close(myfile);
}

bool pcf8574::get_isconnected()
{
    return isconnected;
}

int pcf8574::get_i2c_line()
{
    return i2c_line;
}

int pcf8574::get_i2c_address()
{
    return i2c_address;
}

// Without an open descriptor there is no transfer to make: give back what
// the kernel would say for it.
int pcf8574::read()
{
    if (myfile == -1)
        return -EBADF;
    return i2c_smbus_read_byte(myfile);
}

int pcf8574::write(uint8_t byte)
{
    if (myfile == -1)
        return -EBADF;
    return i2c_smbus_write_byte(myfile, byte);
}
