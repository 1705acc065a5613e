// SPDX-License-Identifier: MIT
#include "i2c/smbusdevice.h"

#include "i2c/i2cbus.h"

#include <cerrno>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

// Gives register and raw byte access to one I2C device through a descriptor that it opens on
// construction and closes on destruction. A failed open leaves `myfile` at -1, and each transfer
// then returns -EBADF, so callers can rely on the result alone.
smbusdevice::smbusdevice(int line, int address) : myfile(i2cbus::openDevice(line, address))
{
}

smbusdevice::~smbusdevice()
{
    if (myfile != -1)
        close(myfile);
}

bool smbusdevice::get_isconnected() const
{
    return myfile != -1;
}

// Without an open descriptor there is no transfer to make: give back what
// the kernel would say for it.

int smbusdevice::writeregister(uint8_t reg, uint8_t value)
{
    return myfile == -1 ? -EBADF : i2c_smbus_write_byte_data(myfile, reg, value);
}

int smbusdevice::writeregisters(uint8_t reg, uint16_t value)
{
    // SMBus sends the low byte of a word first: 0x1234 goes out as 0x34, then 0x12.
    return myfile == -1 ? -EBADF : i2c_smbus_write_word_data(myfile, reg, value);
}

int smbusdevice::readregister(uint8_t reg)
{
    return myfile == -1 ? -EBADF : i2c_smbus_read_byte_data(myfile, reg);
}

int smbusdevice::readbytes(uint8_t *bytes, int count)
{
    if (myfile == -1)
        return -EBADF;
    const ssize_t n = ::read(myfile, bytes, size_t(count));
    // Turns errno into a negative result like the other transfers'; a short read gives its smaller
    // count.
    return n < 0 ? -errno : int(n);
}

int smbusdevice::readregisters(uint8_t reg)
{
    return myfile == -1 ? -EBADF : i2c_smbus_read_word_data(myfile, reg);
}
