// SPDX-License-Identifier: MIT
// A display module whose expander pins a test drives itself: nibble by
// nibble as a driver sends them, or pin change by pin change at given
// times. For the tests of the model and of what the virtual display
// makes of it.
#ifndef PINDRIVEN_H
#define PINDRIVEN_H

#include "commonpins.h"
#include "sim/devices.h"

#include "lcd/backpack.h"
#include "lcd/hd44780.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// A display module whose expander pins the test drives itself, each nibble
// as the driver sends it: data set up with E low, E high, E low; `step` apart.
struct PinDrivenModule {
    explicit PinDrivenModule(sim::Glass glass = sim::Glass()) : module(glass) {}

    sim::Lcd1602Module module;
    sim::Nanos t = 0;
    sim::Nanos step = 100000;

    void pins(uint8_t p) { module.sendByte(p, t += step); }
    // One read strobe: R/W high and DB4 to DB7 released, E high, the pins
    // as the expander reads them then, E low.
    uint8_t readStrobe(bool rs)
    {
        const uint8_t p = uint8_t(commonpins::DATA_MASK | commonpins::BACKLIGHT | commonpins::RW | (rs ? commonpins::RS : 0));
        pins(p);
        pins(p | commonpins::EN);
        const uint8_t levels = module.receiveByte(t);
        pins(p);
        return levels;
    }
    // A byte read in 4-bit mode: two strobes, the high nibble first.
    uint8_t read(bool rs)
    {
        const uint8_t high = readStrobe(rs) & commonpins::DATA_MASK;
        return uint8_t(high | readStrobe(rs) >> commonpins::DATA_SHIFT);
    }
    void strobe(uint8_t p)
    {
        pins(p);
        pins(p | commonpins::EN);
        pins(p);
    }
    void nibble(bool rs, uint8_t n)
    {
        strobe(uint8_t((n << commonpins::DATA_SHIFT) | commonpins::BACKLIGHT | (rs ? commonpins::RS : 0)));
    }
    void byte(bool rs, uint8_t b)
    {
        nibble(rs, b >> 4);
        nibble(rs, b & 0x0F);
    }
    // Initialisation by instruction into 4-bit, two-line mode, each step
    // given the first one's 4.1 ms.
    void init()
    {
        for (uint8_t n : {0x3, 0x3, 0x3, 0x2}) {
            nibble(false, n);
            t += 4100000;
        }
        byte(false, hd44780::FUNCTION_SET | hd44780::TWO_LINES);
    }
    // "I80 'AB' I18": instruction bytes in hex, characters in quotes.
    void run(const QString &script)
    {
        for (const QString &token : script.split(' ', Qt::SkipEmptyParts)) {
            if (token.startsWith('I'))
                byte(false, uint8_t(token.mid(1).toInt(nullptr, 16)));
            else
                for (QChar c : token.mid(1, token.size() - 2))
                    byte(true, uint8_t(c.toLatin1()));
        }
    }
    std::string row(int r) const { return module.row(r); }
};

// Pins and the time they were set, as "38@0 3C@1000 38@2000": expander
// bytes in hex, nanoseconds.
using PinScript = QString;

// Sets the module's pins as the script says, its times counted from `origin`.
inline void playPins(sim::Lcd1602Module &module, const PinScript &script, sim::Nanos origin)
{
    for (const QString &step : script.split(' ')) {
        const uint8_t pins = uint8_t(step.section('@', 0, 0).toInt(nullptr, 16));
        module.sendByte(pins, origin + step.section('@', 1).toLongLong());
    }
}

#endif
