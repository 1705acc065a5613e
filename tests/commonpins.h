// SPDX-License-Identifier: MIT
// The expander bits of the common backpack wiring (RS on P0, R/W on P1, E
// on P2, the backlight on P3, D4 to D7 on P4 to P7), for the tests that
// write the expander's bytes themselves.
#ifndef COMMONPINS_H
#define COMMONPINS_H

#include "lcd/backpack.h"

#include <cstdint>

namespace commonpins {

constexpr uint8_t RS = backpack::pin(backpack::COMMON_WIRING.rs);
constexpr uint8_t RW = backpack::pin(backpack::COMMON_WIRING.rw);
constexpr uint8_t EN = backpack::pin(backpack::COMMON_WIRING.en);
constexpr uint8_t BACKLIGHT = backpack::pin(backpack::COMMON_WIRING.backlight);
constexpr uint8_t BL = BACKLIGHT;
// D4 to D7 on P4 to P7: a nibble sits DATA_SHIFT bits up.
constexpr int DATA_SHIFT = 4;
constexpr uint8_t DATA_MASK = backpack::dataMask(backpack::COMMON_WIRING);

static_assert(DATA_MASK == 0xF << DATA_SHIFT, "the common wiring carries D4 to D7 on P4 to P7");

}  // namespace commonpins

#endif
