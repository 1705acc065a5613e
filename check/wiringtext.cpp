// SPDX-License-Identifier: MIT
#include "wiringtext.h"

#include "lcd/hex.h"

#include <algorithm>

// Puts a backpack's wiring into words for a reader and into settings for other programs. The
// pin-by-pin text asks for the line on each of the pins 0 to 7 in turn, so a pin that no field of
// the wiring names still appears, as "nothing".
std::string lineOnPin(const backpack::Wiring &w, int p)
{
    if (p == w.rs)
        return "RS";
    if (p == w.rw)
        return "R/W";
    if (p == w.en)
        return "E";
    if (p == w.backlight)
        return "backlight";
    for (int i = 0; i < 4; ++i)
        if (p == w.data[i])
            return "DB" + std::to_string(4 + i);
    return "nothing";
}

std::string pinsInWords(const backpack::Wiring &w)
{
    std::string text;
    for (int p = 0; p < 8; ++p)
        text += (p ? ", P" : "P") + std::to_string(p) + " " + lineOnPin(w, p);
    return text;
}

std::string wiringSettings(const backpack::Wiring &w, const std::string &indent)
{
    // The LCDd settings take each pin as a bit mask, not as its number, so pin() converts it
    // first.
    auto mask = [](int p) { return "0x" + lcd::hex(backpack::pin(p)); };
    std::string lcdd = indent + "LCDd.conf, [hd44780] with ConnectionType=i2c: i2c_line_RS=" + mask(w.rs)
        + " i2c_line_RW=" + mask(w.rw) + " i2c_line_EN=" + mask(w.en) + " i2c_line_BL=" + mask(w.backlight);
    for (int i = 0; i < 4; ++i)
        lcdd += " i2c_line_D" + std::to_string(4 + i) + "=" + mask(w.data[i]);
    return lcdd + "\n" + indent + "lcd1602-virtual: --wiring " + backpack::notation(w) + "\n";
}
