// SPDX-License-Identifier: MIT
#ifndef LCD_TRANSPORT_H
#define LCD_TRANSPORT_H

#include <cstdint>

namespace lcd {

// What the display driver's instructions go over: the module's backpack or
// the controller's own I2C interface. The driver decides what the bytes
// mean; a transport only knows how a byte, a nibble or the backlight
// reaches the module. Each operation gives 0, or the negative errno of a
// transfer of it that failed (the last one); a transport makes all of an
// operation's transfers whatever fails on the way, so that the controller
// and the driver stay in step as far as the wire lets them.
class Transport
{
public:
    virtual ~Transport() = default;

    // Whether the device file opened and the address was selected.
    virtual bool connected() const = 0;
    // The interface the controller runs at: 4 bits behind an expander (a
    // byte crosses as two nibbles), 8 bits on a native I2C controller.
    virtual int width() const = 0;
    // The first transfers of an initialisation: the module's lines as after
    // power-on, with the backlight on (and whatever the chip itself needs
    // before the controller's instructions).
    virtual int start() = 0;
    // One nibble (the low four bits of `nibble`) on D4 to D7 with its
    // enable strobe, RS set when `rs` is non-zero: the 8-bit Function Sets
    // of a 4-bit initialisation.
    virtual int nibble(int rs, uint8_t nibble) = 0;
    // One instruction (rs 0) or character (rs non-zero).
    virtual int byte(int rs, uint8_t byte) = 0;
    // One read cycle: with rs 0 the busy flag and the address counter, with
    // rs 1 the byte at the address counter. The byte, or the negative errno
    // of the first read that failed: -EOPNOTSUPP where the module cannot be
    // read (R/W tied to ground, a write-only controller), without any
    // transfer. *written is set to what the cycle's writes gave.
    virtual int read(int rs, int *written) = 0;
    // The backlight on (non-zero) or off; 0 where the module has none to
    // switch.
    virtual int backlight(int on) = 0;
};

}  // namespace lcd

#endif
