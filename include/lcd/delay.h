// SPDX-License-Identifier: MIT
#ifndef LCD_DELAY_H
#define LCD_DELAY_H

namespace hd44780 {

// Waits at least `microseconds` and returns as soon after that as it can:
// the controller's execution and enable-pulse times, kept without the tens
// of microseconds that a plain sleep adds to each wait (the kernel's timer
// slack and the wake-up). Short waits spin on the monotonic clock; longer
// ones sleep most of the time and spin the rest.
void delay(unsigned microseconds);

}  // namespace hd44780

#endif
