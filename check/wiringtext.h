// SPDX-License-Identifier: MIT
#ifndef WIRINGTEXT_H
#define WIRINGTEXT_H

#include "lcd/backpack.h"

#include <string>

// A backpack's wiring in words, pin by pin: "P0 RS, P1 R/W, P2 E, P3
// backlight, P4 DB4, P5 DB5, P6 DB6, P7 DB7".
std::string pinsInWords(const backpack::Wiring &wiring);

// The line that pin p carries in the wiring: "RS", "DB5", ...
std::string lineOnPin(const backpack::Wiring &wiring, int p);

// The settings that give other programs the wiring: LCDd's hd44780 driver
// (ConnectionType=i2c) and lcd1602-virtual's option, one per line, each
// line starting with `indent`.
std::string wiringSettings(const backpack::Wiring &wiring, const std::string &indent);

#endif
