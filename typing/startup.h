// SPDX-License-Identifier: MIT
#ifndef STARTUP_H
#define STARTUP_H

class CommandLine;
class QApplication;
class lcd1602;

namespace startup {

// The program's run on its application object: the selection dialog; on a
// confirmed line and address, the expander and the display driver, and the
// display brought up; the typing window until the application quits; then
// the driver and the expander deleted. The command line gives the probed
// addresses. Gives the event loop's result, the program's exit status.
int run(QApplication &app, const CommandLine &options);

// The display as start-up hands it to the typing window: switched on, and
// the splash "RDY" at column 6 of row 0 with the blinking cursor after it.
void bringUp(lcd1602 &lcd);
// The display initialised, then on with cursor and blink.
void switchOn(lcd1602 &lcd);

}  // namespace startup

#endif
