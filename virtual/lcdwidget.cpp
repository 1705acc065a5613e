// SPDX-License-Identifier: MIT
#include "lcdwidget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The drawing in dot pitches: five dots and a gap per cell, eight rows and
// a gap per line, then the glass, the bezel and the board around it.
constexpr double CELL_WIDTH = 6;
constexpr double LINE_HEIGHT = 9;
constexpr double GLASS_MARGIN = 4;
constexpr double BEZEL_MARGIN = 3;
constexpr double BOARD_MARGIN_X = 7;
constexpr double BOARD_MARGIN_Y = 9;
constexpr double DOT = 0.86;                // the dot's part of a pitch
// Pixels per dot pitch that the widget asks for, and the width it asks
// for at most: a 40-column board gets a smaller pitch.
constexpr int DEFAULT_PITCH = 6;
constexpr int PREFERRED_MAX_WIDTH = 1100;

// Half the blink cycle of the controller at its nominal clock.
constexpr int BLINK_MS = 400;

}  // namespace

LcdWidget::LcdWidget(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    blinkTimer.setInterval(BLINK_MS);
    connect(&blinkTimer, &QTimer::timeout, this, &LcdWidget::toggleBlink);
}

LcdWidget::Colours LcdWidget::colours(bool backlight)
{
    if (backlight)
        return {QColor(0xa6, 0xc8, 0x2a), QColor(0x1c, 0x2b, 0x0d), QColor(0x99, 0xbb, 0x26)};
    return {QColor(0x55, 0x5e, 0x35), QColor(0x1d, 0x22, 0x12), QColor(0x50, 0x59, 0x32)};
}

LcdWidget::Colours LcdWidget::colours(bool backlight, int rgb)
{
    if (rgb <= 0)
        return colours(backlight && rgb < 0);
    // The LEDs' light through the glass: their colour, a little dimmed.
    const QColor light((rgb >> 16 & 0xFF) * 3 / 4 + 0x20, (rgb >> 8 & 0xFF) * 3 / 4 + 0x20, (rgb & 0xFF) * 3 / 4 + 0x20);
    return {light, QColor(0x18, 0x18, 0x18), light.darker(110)};
}

void LcdWidget::setFrame(const LcdFrame &frame)
{
    const bool resized = !(frame.glass == lcdFrame.glass);
    lcdFrame = frame;
    if (resized)
        updateGeometry();
    if (frame.blinkOn && !blinkTimer.isActive()) {
        blink = true;
        blinkTimer.start();
    } else if (!frame.blinkOn) {
        blinkTimer.stop();
        blink = false;
    }
    update();
}

void LcdWidget::toggleBlink()
{
    blink = !blink;
    update();
}

// The board's size in dot pitches for the frame's glass.
double LcdWidget::boardWidth() const
{
    return lcdFrame.columns() * CELL_WIDTH - 1 + 2 * (GLASS_MARGIN + BEZEL_MARGIN + BOARD_MARGIN_X);
}

double LcdWidget::boardHeight() const
{
    return lcdFrame.rows() * LINE_HEIGHT - 1 + 2 * (GLASS_MARGIN + BEZEL_MARGIN + BOARD_MARGIN_Y);
}

QSize LcdWidget::sizeHint() const
{
    return sizeAt(int(std::clamp(std::floor(PREFERRED_MAX_WIDTH / boardWidth()), 2.0, double(DEFAULT_PITCH))));
}

QSize LcdWidget::sizeAt(int pitch) const
{
    return QSize(int(boardWidth() * pitch), int(boardHeight() * pitch));
}

bool LcdWidget::hasHeightForWidth() const
{
    return true;
}

int LcdWidget::heightForWidth(int width) const
{
    return int(std::ceil(width * boardHeight() / boardWidth()));
}

QSize LcdWidget::minimumSizeHint() const
{
    return QSize(int(boardWidth() * 2), int(boardHeight() * 2));
}

// Whole pixels per dot, so that every dot of the glass has the same size.
double LcdWidget::pitch() const
{
    return std::max(1.0, std::floor(std::min(width() / boardWidth(), height() / boardHeight())));
}

// Top left corner of the board, on a whole pixel; the drawing is centred in the widget.
QPointF LcdWidget::origin() const
{
    double p = pitch();
    return QPointF(std::floor((width() - boardWidth() * p) / 2), std::floor((height() - boardHeight() * p) / 2));
}

QRectF LcdWidget::dotRect(int row, int column, int dotRow, int dotColumn) const
{
    double p = pitch();
    double dot = std::max(1.0, std::round(DOT * p));
    QPointF text = origin()
        + QPointF(BOARD_MARGIN_X + BEZEL_MARGIN + GLASS_MARGIN, BOARD_MARGIN_Y + BEZEL_MARGIN + GLASS_MARGIN) * p;
    return QRectF(text.x() + (column * CELL_WIDTH + dotColumn) * p,
                  text.y() + (row * LINE_HEIGHT + dotRow) * p, dot, dot);
}

void LcdWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double p = pitch();
    QPointF o = origin();

    QRectF board(o, QSizeF(boardWidth(), boardHeight()) * p);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x5c, 0x2e));
    painter.drawRoundedRect(board, 1.5 * p, 1.5 * p);
    // Plated mounting holes in the corners and the sixteen pads of the
    // interface along the top edge.
    const QColor plating(0xc8, 0xb0, 0x6a);
    double hole = 2.2 * p;
    for (QPointF corner : {board.topLeft() + QPointF(3.5, 3.5) * p, board.topRight() + QPointF(-3.5, 3.5) * p,
                           board.bottomLeft() + QPointF(3.5, -3.5) * p, board.bottomRight() + QPointF(-3.5, -3.5) * p}) {
        painter.setBrush(plating);
        painter.drawEllipse(corner, hole, hole);
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawEllipse(corner, hole * 0.55, hole * 0.55);
    }
    painter.setBrush(plating);
    for (int pad = 0; pad < 16; ++pad)
        painter.drawEllipse(board.topLeft() + QPointF(10 + pad * 2.6, 3.5) * p, 0.8 * p, 0.8 * p);

    QRectF bezel = board.adjusted(BOARD_MARGIN_X * p, BOARD_MARGIN_Y * p, -BOARD_MARGIN_X * p, -BOARD_MARGIN_Y * p);
    painter.setBrush(QColor(0x14, 0x14, 0x14));
    painter.drawRect(bezel);

    Colours c = colours(lcdFrame.backlight, lcdFrame.colour);
    QRectF glass = bezel.adjusted(BEZEL_MARGIN * p, BEZEL_MARGIN * p, -BEZEL_MARGIN * p, -BEZEL_MARGIN * p);
    painter.setBrush(c.glass);
    painter.drawRect(glass);

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int row = 0; row < lcdFrame.rows(); ++row) {
        for (int column = 0; column < lcdFrame.columns(); ++column) {
            CharacterRom::Glyph g = lcdFrame.dots(row, column, blink);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 5; ++x)
                    painter.fillRect(dotRect(row, column, y, x), g[y] & (0x10 >> x) ? c.dotOn : c.dotOff);
        }
    }
}
