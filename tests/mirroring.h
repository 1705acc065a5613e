// SPDX-License-Identifier: MIT
#ifndef MIRRORING_H
#define MIRRORING_H

// What one mirroring step of the typing window must make the display
// execute and hold: the window's rows as the driver writes them, the step
// in the notation of notation.h, and the rows as the controller and the
// glass show them.
#include "charactermap.h"
#include "notation.h"
#include "sim/bus.h"

#include "lcd/hd44780.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>
#include <vector>

// The rows of a window as the display gets them: the part before the first
// line break and the part after it, each one cell per character in the
// display's character set (charactermap.h), at most 40 cells.
inline QList<QByteArray> displayRows(const QString &window, hd44780::RomCode rom = hd44780::RomCode::A00)
{
    const int nl = window.indexOf('\n');
    QList<QByteArray> rows{charactermap::cells(window.left(nl), rom)};
    if (nl >= 0)
        rows << charactermap::cells(window.mid(nl + 1), rom);
    for (QByteArray &row : rows)
        row.truncate(hd44780::ROW_CELLS);
    return rows;
}

// Row r (0 or 1) of a window as the driver writes it; empty when the window
// has no such row.
inline QByteArray displayRow(const QString &window, int r)
{
    return displayRows(window).value(r);
}

// One mirroring step as the display executes it: Clear Display, each row
// from its start address, then the cursor's address.
inline QString mirrorStep(const QList<QByteArray> &rows, int cursor)
{
    std::vector<sim::Hd44780::Operation> ops;
    auto add = [&ops](bool rs, int value) { ops.push_back({0, rs, uint8_t(value), false}); };
    add(false, hd44780::CLEAR_DISPLAY);
    for (int r = 0; r < rows.size(); ++r) {
        add(false, hd44780::SET_DDRAM | (r * hd44780::LINE2_ADDRESS));
        for (char c : rows[r])
            add(true, uint8_t(c));
    }
    add(false, hd44780::SET_DDRAM | (cursor & 0x7F));
    return describeOperations(ops);
}

// The same for a window as the label shows it.
inline QString mirrorStep(const QString &window, int cursor)
{
    return mirrorStep(displayRows(window), cursor);
}

// A display row as the controller holds it: the bytes, blank-filled or cut
// to `width` (16 visible cells, 40 DDRAM cells).
inline std::string cells(const QByteArray &bytes, int width = hd44780::ROW_CELLS)
{
    std::string s = bytes.left(width).toStdString();
    s.resize(size_t(width), ' ');
    return s;
}

// A row as the glass shows it: its 16 visible cells.
inline std::string visible(const QByteArray &bytes)
{
    return cells(bytes, sim::Hd44780::COLUMNS);
}

#endif
