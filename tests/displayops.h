// SPDX-License-Identifier: MIT
#ifndef DISPLAYOPS_H
#define DISPLAYOPS_H

#include "sim/hd44780model.h"

#include <QString>

// The controller's executed operations from index `from` on, as
// "I01 I80 'AB' IC0": instructions (and unprintable characters, as D0A) in
// hex, runs of printable characters in quotes.
inline QString displayOperations(const sim::Hd44780 &lcd, size_t from = 0)
{
    QString out;
    bool inText = false;
    const auto &ops = lcd.operations();
    for (size_t i = from; i < ops.size(); ++i) {
        const auto &op = ops[i];
        bool printable = op.rs && op.value >= 0x20 && op.value < 0x7F && op.value != '\'';
        if (inText && !printable) {
            out += '\'';
            inText = false;
        }
        if (printable) {
            if (!inText)
                out += out.isEmpty() ? "'" : " '";
            inText = true;
            out += QChar(op.value);
        } else {
            out += QString(out.isEmpty() ? "%1%2" : " %1%2")
                       .arg(op.rs ? 'D' : 'I')
                       .arg(op.value, 2, 16, QChar('0'))
                       .toUpper();
        }
    }
    if (inText)
        out += '\'';
    return out;
}

#endif
