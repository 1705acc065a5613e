// SPDX-License-Identifier: MIT
#ifndef LCD_DELAY_H
#define LCD_DELAY_H

namespace hd44780 {

// Every wait of the display driver: the controller's execution and
// enable-pulse times. Made by timedWait; defined alone in lib/delay.cpp, so
// that a program can link its own in its place to watch the waits.
void delay(unsigned microseconds);

// Waits at least `microseconds` and returns as soon after that as it can,
// without the tens of microseconds that a plain sleep adds to each wait
// (the kernel's timer slack and the wake-up). Short waits spin on the
// monotonic clock; longer ones sleep most of the time and spin the rest.
void timedWait(unsigned microseconds);

}  // namespace hd44780

#endif
