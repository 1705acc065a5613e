// SPDX-License-Identifier: MIT
#include "backpackoptions.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The lines of a wiring as the notation names them, in its order.
const char *const LINES[] = {"rs", "rw", "en", "bl", "d4", "d5", "d6", "d7"};
constexpr int LINE_COUNT = 8;

int *linePin(backpack::Wiring *w, int line)
{
    int *pins[LINE_COUNT] = {&w->rs, &w->rw, &w->en, &w->backlight, &w->data[0], &w->data[1], &w->data[2], &w->data[3]};
    return pins[line];
}

// The index in LINES of a line's name, or LINE_COUNT for no line.
int lineIndex(const QString &name)
{
    int line = 0;
    while (line < LINE_COUNT && name != QLatin1String(LINES[line]))
        ++line;
    return line;
}

// Data line DBn as its bit in the controller's byte DB0 to DB7.
constexpr int DB0_BIT = 1;

}  // namespace

bool readWiring(const QString &value, backpack::Wiring *wiring, QString *error)
{
    const QString usage = QStringLiteral("give every one of rs, rw, en, bl, d4, d5, d6, d7 once with its pin 0 to 7, "
                                         "as rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7");
    static const QRegularExpression item(QStringLiteral("^\\s*([a-z0-9]+)\\s*=\\s*([0-9]+)\\s*$"));
    backpack::Wiring w{};
    bool lineGiven[LINE_COUNT] = {};
    int pinOwner[LINE_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (const QString &part : value.toLower().split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = item.match(part);
        const int line = m.hasMatch() ? lineIndex(m.captured(1)) : LINE_COUNT;
        if (line == LINE_COUNT) {
            *error = QStringLiteral("bad wiring '%1' at '%2': %3").arg(value, part.trimmed(), usage);
            return false;
        }
        bool ok = false;
        const int pin = m.captured(2).toInt(&ok);
        if (!ok || pin >= LINE_COUNT) {
            *error = QStringLiteral("bad wiring '%1': pin %2 of %3 is not one of 0 to 7")
                         .arg(value, m.captured(2), QLatin1String(LINES[line]));
            return false;
        }
        if (lineGiven[line]) {
            *error = QStringLiteral("bad wiring '%1': %2 is given more than once").arg(value, QLatin1String(LINES[line]));
            return false;
        }
        if (pinOwner[pin] >= 0) {
            *error = QStringLiteral("bad wiring '%1': %2 and %3 are both on pin %4")
                         .arg(value, QLatin1String(LINES[pinOwner[pin]]), QLatin1String(LINES[line]))
                         .arg(pin);
            return false;
        }
        lineGiven[line] = true;
        pinOwner[pin] = line;
        *linePin(&w, line) = pin;
    }
    for (int line = 0; line < LINE_COUNT; ++line) {
        if (!lineGiven[line]) {
            *error = QStringLiteral("bad wiring '%1': %2 is missing; %3").arg(value, QLatin1String(LINES[line]), usage);
            return false;
        }
    }
    *wiring = w;
    return true;
}

bool readStuckData(const QString &value, sim::Backpack *board, QString *error)
{
    static const QRegularExpression item(QStringLiteral("^\\s*DB([4-7])\\s*=\\s*([01])\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QString &part : value.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch()) {
            *error = QStringLiteral("bad stuck data line '%1' for --stuck-data: give DB4 to DB7 and its level, "
                                    "0 or 1, as DB5=0").arg(part.trimmed());
            return false;
        }
        const uint8_t line = uint8_t(DB0_BIT << m.captured(1).toInt());
        const bool high = m.captured(2) == QLatin1String("1");
        if ((high ? board->stuckLow : board->stuckHigh) & line) {
            *error = QStringLiteral("data line DB%1 is stuck both low and high").arg(m.captured(1));
            return false;
        }
        (high ? board->stuckHigh : board->stuckLow) |= line;
    }
    return true;
}

bool readBacklight(const QString &value, sim::Backpack *board, QString *error)
{
    if (value != QLatin1String("on-high") && value != QLatin1String("on-low")) {
        *error = QStringLiteral("bad backlight '%1' for --backlight: give on-high or on-low").arg(value);
        return false;
    }
    board->backlightOnLow = value == QLatin1String("on-low");
    return true;
}

QString backpackDescription(const sim::Backpack &board)
{
    QStringList parts{QString::fromStdString(backpack::notation(board.wiring))};
    if (!board.moduleFitted)
        parts << QStringLiteral("no module");
    if (board.rwGrounded)
        parts << QStringLiteral("R/W tied to ground");
    for (int db = 4; db < 8; ++db) {
        if (board.stuckLow & (DB0_BIT << db))
            parts << QStringLiteral("DB%1 stuck low").arg(db);
        if (board.stuckHigh & (DB0_BIT << db))
            parts << QStringLiteral("DB%1 stuck high").arg(db);
    }
    if (board.backlightOnLow)
        parts << QStringLiteral("backlight on when low");
    if (board.backlightLoad)
        parts << QStringLiteral("backlight pin loaded");
    return parts.join(QStringLiteral("; "));
}
