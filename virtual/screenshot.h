// SPDX-License-Identifier: MIT
#ifndef SCREENSHOT_H
#define SCREENSHOT_H

#include "lcdframe.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The glass of a display module as the window draws it (the same widget,
// rendered off screen), at a fixed scale: PITCH pixels per dot pitch, so
// that a 16x2 module is 738 x 294 pixels whatever the screen. A blinking
// cursor shows its block.
namespace screenshot {

constexpr int PITCH = 6;

QImage picture(const LcdFrame &frame);
// The picture as PNG; empty, with the reason in *error, if it cannot be encoded.
QByteArray png(const LcdFrame &frame, QString *error);

}  // namespace screenshot

#endif
