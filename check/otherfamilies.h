// SPDX-License-Identifier: MIT
#ifndef OTHERFAMILIES_H
#define OTHERFAMILIES_H

#include "devicereport.h"

// The checks of the module families beside the PCF8574 backpack, in the
// order of families(): a native controller at 0x3E, which acknowledges
// writes and no read; then an MCP23008 or MCP23017, told by its registers.
bool checkNative(const DeviceContext &context, DeviceReport *report);
bool checkMcp230xx(const DeviceContext &context, DeviceReport *report);

#endif
