// SPDX-License-Identifier: MIT
#ifndef LCD_WIRING_H
#define LCD_WIRING_H

#include "lcd/backpack.h"

#include <string>

namespace backpack {

// The highest pin of an 8-pin expander (P0 to P7, GP0 to GP7) and of a
// 16-pin one (the MCP23017: 0 to 7 are GPA0 to GPA7, 8 to 15 GPB0 to GPB7).
constexpr int HIGHEST_PIN_8 = 7;
constexpr int HIGHEST_PIN_16 = 15;

// A wiring in its notation, "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7":
// every one of the eight lines once, in any order, upper or lower case,
// blanks around the items ignored, each on its own pin 0 to highestPin.
// Gives true with *wiring set, or false with *error saying what is wrong,
// in the programs' own words.
bool readWiring(const std::string &text, int highestPin, Wiring *wiring, std::string *error);

}  // namespace backpack

#endif
