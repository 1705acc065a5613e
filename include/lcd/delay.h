// SPDX-License-Identifier: MIT
#ifndef LCD_DELAY_H
#define LCD_DELAY_H

namespace hd44780 {

// Every wait of the display driver: the controller's execution and
// enable-pulse times. Made by timedWait unless a program has put its own
// wait in its place with setDelay.
void delay(unsigned microseconds);

// A program that watches the driver's waits (the test programs record each
// one on the simulated bus, the benchmark counts them) makes them with its
// own function; nullptr gives them back to timedWait.
using Wait = void (*)(unsigned microseconds);
void setDelay(Wait wait);

// Waits at least `microseconds` and returns as soon after that as it can,
// without the tens of microseconds that a plain sleep adds to each wait
// (the kernel's timer slack and the wake-up). Short waits spin on the
// monotonic clock; longer ones sleep most of the time and spin the rest.
void timedWait(unsigned microseconds);

}  // namespace hd44780

#endif
