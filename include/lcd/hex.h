// SPDX-License-Identifier: MIT
#ifndef LCD_HEX_H
#define LCD_HEX_H

#include <string>

namespace lcd {

// A number in upper-case hexadecimal, at least two digits: "0A", "7F".
// Where it is shown as a byte or an address, the caller puts "0x" before
// it. The programs and their tests write hexadecimal with it; the
// selection dialog's device entries keep their own text ("0x%x"), and the
// simulator's journal and the C test helpers their own formats.
inline std::string hex(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    if (text.size() < 2)
        text.insert(text.begin(), '0');
    return text;
}

}  // namespace lcd

#endif
