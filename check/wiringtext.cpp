// SPDX-License-Identifier: MIT
#include "wiringtext.h"

#include "lcd/hex.h"

#include <algorithm>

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
    auto mask = [](int p) { return "0x" + lcd::hex(backpack::pin(p)); };
    std::string lcdd = indent + "LCDd.conf, [hd44780] with ConnectionType=i2c: i2c_line_RS=" + mask(w.rs)
        + " i2c_line_RW=" + mask(w.rw) + " i2c_line_EN=" + mask(w.en) + " i2c_line_BL=" + mask(w.backlight);
    for (int i = 0; i < 4; ++i)
        lcdd += " i2c_line_D" + std::to_string(4 + i) + "=" + mask(w.data[i]);
    return lcdd + "\n" + indent + "lcd1602-virtual: --wiring " + backpack::notation(w) + "\n";
}

std::string parseWiring(const std::string &text, backpack::Wiring *wiring)
{
    static const char *const names[] = {"rs", "rw", "en", "bl", "d4", "d5", "d6", "d7"};
    backpack::Wiring w{};
    int *lines[] = {&w.rs, &w.rw, &w.en, &w.backlight, &w.data[0], &w.data[1], &w.data[2], &w.data[3]};
    bool lineGiven[8] = {}, pinTaken[8] = {};
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = item.find('=');
        int line = 0;
        while (line < 8 && (eq == std::string::npos || item.substr(0, eq) != names[line]))
            ++line;
        const std::string pin = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (line == 8 || pin.size() != 1 || pin[0] < '0' || pin[0] > '7')
            return "bad item '" + item + "': give each line as NAME=PIN, NAME one of rs, rw, en, bl, d4, d5, d6, d7 "
                   "and PIN 0 to 7";
        if (lineGiven[line])
            return std::string(names[line]) + " is given twice";
        if (pinTaken[pin[0] - '0'])
            return "pin " + pin + " is given twice";
        lineGiven[line] = pinTaken[pin[0] - '0'] = true;
        *lines[line] = pin[0] - '0';
    }
    for (int line = 0; line < 8; ++line)
        if (!lineGiven[line])
            return std::string(names[line]) + " is missing";
    *wiring = w;
    return "";
}
