// SPDX-License-Identifier: MIT
#ifndef DISPLAYREPORT_H
#define DISPLAYREPORT_H

#include <QString>

namespace sim {
class Lcd1602Module;
}

// What a display module shows, as lines of text for a test to compare; on
// a 16x2 glass seven lines:
//   row0: <the 16 visible cells of row 0>
//   row1: <the 16 visible cells of row 1>
//   address: 0x<address counter, two hex digits>
//   display: on|off
//   busy-violations: <count>
//   wiring: <the backpack's wiring in the notation of lcd/backpack.h>
//   pin-conflicts: <read cycles in which the controller drove a line that
//                   the expander held low>
// with one rowN line for each row of the glass, as many cells as it shows.
// Cells as the module's character ROM shows them; a full block for the
// codes that the ROM leaves undefined and for the CGRAM characters, whose
// patterns are the program's own.
QString displayReport(const sim::Lcd1602Module &module);

#endif
