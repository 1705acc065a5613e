// SPDX-License-Identifier: MIT
#include "screenshot.h"

#include "lcdwidget.h"

#include <QBuffer>
#include <QImageWriter>

// Renders a frame through an off-screen widget, which png() then encodes in memory. A QApplication
// must exist first, as QWidget needs one.
QImage screenshot::picture(const LcdFrame &frame)
{
    LcdWidget widget;
    widget.setFrame(frame);
    widget.resize(widget.sizeAt(PITCH));
    QImage image(widget.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the background is laid before the widget draws.
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image);
    return image;
}

QByteArray screenshot::png(const LcdFrame &frame, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(picture(frame))) {
        *error = writer.errorString();
        return QByteArray();
    }
    return bytes;
}
