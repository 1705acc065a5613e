// SPDX-License-Identifier: MIT
#ifndef BACKPACK_H
#define BACKPACK_H

#include <cstdint>
#include <string>

// How a PCF8574 backpack wires the expander's pins P0 to P7 to the display
// module's lines: RS (register select, high for a character), R/W (high
// for a read cycle), E (enable; the controller latches on its falling
// edge), the backlight transistor and the data lines D4 to D7; one bit of
// the expander byte per pin. The display driver and the simulated module
// both use these names.
namespace backpack {

// A backpack's wiring: the expander pin (0 for P0 to 7 for P7) that
// carries each of the module's lines. Written as the notation gives it:
//   rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7
struct Wiring {
    int rs;
    int rw;
    int en;
    int backlight;
    int data[4];    // D4 to D7

    bool operator==(const Wiring &o) const
    {
        return rs == o.rs && rw == o.rw && en == o.en && backlight == o.backlight && data[0] == o.data[0]
            && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3];
    }
    bool operator!=(const Wiring &o) const { return !(*this == o); }
};

// The usual wiring: RS, R/W, E and the backlight on P0 to P3, D4 to D7 on
// P4 to P7.
constexpr Wiring COMMON_WIRING{0, 1, 2, 3, {4, 5, 6, 7}};
// The other one found on sold backpacks: E, R/W and RS on P4, P5 and P6,
// the backlight on P7, and D4 to D7 on P0 to P3.
constexpr Wiring DATA_LOW_WIRING{6, 5, 4, 7, {0, 1, 2, 3}};
// A third sold one: as that, but with RS on P4 and E on P6.
constexpr Wiring DATA_LOW_E6_WIRING{4, 5, 6, 7, {0, 1, 2, 3}};

// The expander bit of pin p.
constexpr uint8_t pin(int p)
{
    return uint8_t(1u << p);
}

// The expander bits that carry a nibble (bit 0 on D4 to bit 3 on D7).
constexpr uint8_t dataPins(const Wiring &w, unsigned nibble)
{
    uint8_t pins = 0;
    for (int i = 0; i < 4; ++i)
        if (nibble & (1u << i))
            pins |= pin(w.data[i]);
    return pins;
}

// The nibble that the data pins carry in an expander byte.
constexpr unsigned dataNibble(const Wiring &w, unsigned pins)
{
    unsigned nibble = 0;
    for (int i = 0; i < 4; ++i)
        if (pins & pin(w.data[i]))
            nibble |= 1u << i;
    return nibble;
}

constexpr uint8_t dataMask(const Wiring &w)
{
    return dataPins(w, 0xF);
}

// The wiring in its notation: "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7".
inline std::string notation(const Wiring &w)
{
    std::string text = "rs=" + std::to_string(w.rs) + ",rw=" + std::to_string(w.rw) + ",en="
        + std::to_string(w.en) + ",bl=" + std::to_string(w.backlight);
    for (int i = 0; i < 4; ++i)
        text += ",d" + std::to_string(4 + i) + "=" + std::to_string(w.data[i]);
    return text;
}

}  // namespace backpack

#endif
