// SPDX-License-Identifier: MIT
// The driver's wait, kept alone in its file as a seam: a program that links
// its own hd44780::delay (the test programs record each wait on the
// simulated bus, the benchmark counts them) replaces this one, and the
// linker then leaves this file out.
#include "lcd/delay.h"

void hd44780::delay(unsigned microseconds)
{
    timedWait(microseconds);
}
