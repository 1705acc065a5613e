// SPDX-License-Identifier: MIT
#ifndef NOTATION_H
#define NOTATION_H

// One notation for what the controller executed (`I01 I80 'AB' IC0`), and
// failure messages that show a std::string's bytes.
#include "sim/bus.h"
#include "lcd/hex.h"

#include <QtTest>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace QTest {
template <>
inline char *toString(const std::string &s)
{
    return toString(QByteArray::fromStdString(s));
}
}  // namespace QTest
Q_DECLARE_METATYPE(std::string)

// A byte as two upper-case hex digits: "0A".
inline QString hex(int value)
{
    return QString::fromStdString(lcd::hex(value & 0xFF));
}

// An instruction as the notation below writes it: "I80".
inline QString instruction(int value)
{
    return "I" + hex(value);
}

// Executed operations as "I01 I80 'AB' IC0 D0A": instructions and, as "D"
// and hex, characters that are not printable ASCII (or a quote); runs of
// printable characters in quotes.
inline QString describeOperations(const std::vector<sim::Hd44780::Operation> &ops, size_t from = 0)
{
    QStringList out;
    QString text;
    auto endText = [&] {
        if (!text.isEmpty())
            out << "'" + text + "'";
        text.clear();
    };
    for (size_t i = from; i < ops.size(); ++i) {
        const auto &op = ops[i];
        if (op.rs && op.value >= 0x20 && op.value < 0x7F && op.value != '\'') {
            text += QChar(op.value);
            continue;
        }
        endText();
        out << (op.rs ? "D" + hex(op.value) : instruction(op.value));
    }
    endText();
    return out.join(' ');
}

// What a controller executed, from its operation `from` on.
inline QString describeOperations(const sim::Hd44780 &lcd, size_t from = 0)
{
    return describeOperations(lcd.operations(), from);
}

#endif
