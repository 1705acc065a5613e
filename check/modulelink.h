// SPDX-License-Identifier: MIT
#ifndef MODULELINK_H
#define MODULELINK_H

#include "lcd/backpack.h"

#include <cstdint>
#include <string>

class Transfers;

// The module's lines through the expander in one wiring, in 4-bit mode:
// write cycles and read cycles nibble by nibble. A read cycle first writes
// the data pins high with E low and R/W high, and only then raises E, so
// that the controller drives lines that the expander only pulls up.
class ModuleLink
{
public:
    ModuleLink(Transfers &transfers, const backpack::Wiring &wiring, bool backlightOnHigh);

    // The initialisation by instruction: 4-bit, two lines, display on,
    // cleared, the address advancing; the backlight on.
    void init();
    void instruction(uint8_t command, unsigned waitMicros);
    void character(uint8_t code);
    // One read cycle, two nibbles: the byte, or the negative errno.
    int read(bool rs);
    void print(const std::string &row0, const std::string &row1 = std::string());
    void backlight(bool on);
    // A transfer failed twice since the link was made.
    bool broken() const;

private:
    uint8_t pins(bool rs, bool rw, bool en, unsigned nibble) const;
    void writeNibble(bool rs, unsigned nibble);
    int readNibble(bool rs);

    Transfers &transfers;
    backpack::Wiring wiring;
    bool backlightOnHigh;
    bool lit = true;
};

#endif
