// SPDX-License-Identifier: MIT
#include "screenshot.h"

#include "lcdwidget.h"

QImage screenshot::picture(const LcdFrame &frame)
{
    LcdWidget widget;
    widget.setFrame(frame);
    widget.resize(widget.sizeAt(PITCH));
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image);
    return image;
}
