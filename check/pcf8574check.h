// SPDX-License-Identifier: MIT
#ifndef PCF8574CHECK_H
#define PCF8574CHECK_H

#include "devicereport.h"

// An LCD1602 behind a PCF8574 or PCF8574A backpack: the pins probed
// safely, the wiring found, the module tested in it, its glass left
// showing its address with the backlight on. Takes every device: one
// whose reads do not follow what was written is named another chip.
bool checkPcf8574(const DeviceContext &context, DeviceReport *report);

#endif
