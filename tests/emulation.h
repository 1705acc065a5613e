// SPDX-License-Identifier: MIT
// Under user emulation a test cannot start the built programs as children:
// they are built for the emulated architecture too, and the kernel cannot
// run them without the emulator. A test that starts them skips there.
#ifndef EMULATION_H
#define EMULATION_H

#include <QtTest>

#ifdef TEST_EMULATOR
#define SKIP_UNDER_EMULATION()                                                                                   \
    QSKIP("runs under user emulation (" TEST_EMULATOR "): the programs it starts are built for "                 \
          "the emulated architecture as well, and the kernel cannot run them as children")
#else
#define SKIP_UNDER_EMULATION() \
    do {                       \
    } while (false)
#endif

#endif
