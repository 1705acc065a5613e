// SPDX-License-Identifier: MIT
#ifndef LCDWIDGET_H
#define LCDWIDGET_H

#include "lcdframe.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

// Draws a display module as it looks: the green board, the black bezel and
// the yellow-green glass with its 5x8 dot cells in the frame's columns and
// rows, lit or dark as the backlight is, with the underline and the
// blinking block cursor.
class LcdWidget : public QWidget
{
    Q_OBJECT

public:
    struct Colours {
        QColor glass;
        QColor dotOn;
        QColor dotOff;
    };

    explicit LcdWidget(QWidget *parent = nullptr);

    void setFrame(const LcdFrame &frame);
    const LcdFrame &frame() const { return lcdFrame; }
    // True while the blinking cursor shows its block.
    bool blinkPhase() const { return blink; }
    static Colours colours(bool backlight);
    // An RGB backlight (0xRRGGBB) lights the glass in its colour behind
    // dark dots; all its LEDs off, or -1, as colours(backlight).
    static Colours colours(bool backlight, int rgb);

    // Where a dot of a cell is drawn at the widget's present size.
    QRectF dotRect(int row, int column, int dotRow, int dotColumn) const;
    // The size that draws the frame's board at `pitch` pixels per dot pitch.
    QSize sizeAt(int pitch) const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void toggleBlink();

private:
    double boardWidth() const;
    double boardHeight() const;
    double pitch() const;
    QPointF origin() const;

    LcdFrame lcdFrame;
    QTimer blinkTimer;
    bool blink = false;
};

#endif
