// SPDX-License-Identifier: MIT
#ifndef BACKPACKOPTIONS_H
#define BACKPACKOPTIONS_H

#include "sim/devices.h"

#include <QString>

// lcd1602-virtual's options for the module's backpack: its wiring, in the
// notation of lcd/backpack.h, and its faults.

// --wiring LIST: "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7", every line
// once, in any order, each on its own pin 0 to 7. Else *error says why.
bool readWiring(const QString &value, backpack::Wiring *wiring, QString *error);

// --stuck-data DBn=L[,...]: data lines DB4 to DB7 held low (0) or high (1).
// Adds them to *board; a line held at both levels is refused.
bool readStuckData(const QString &value, sim::Backpack *board, QString *error);

// --backlight on-high|on-low: the level of its pin that lights it.
bool readBacklight(const QString &value, sim::Backpack *board, QString *error);

// The backpack in words for the window: its wiring in the notation and
// what is wrong with it, "rs=0,...,d7=7; R/W tied to ground; DB5 stuck low;
// backlight on when low; backlight pin loaded".
QString backpackDescription(const sim::Backpack &board);

#endif
