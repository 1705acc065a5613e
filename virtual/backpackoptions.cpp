// SPDX-License-Identifier: MIT
#include "backpackoptions.h"

#include "lcd/wiring.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Data line DBn as its bit in the controller's byte DB0 to DB7.
constexpr int DB0_BIT = 1;

}  // namespace

// The parsing itself is backpack::readWiring()'s, with HIGHEST_PIN_8 as the highest pin a line may
// take; this wrapper converts the strings. *error is written only on refusal, so a caller goes by
// the result.
bool readWiring(const QString &value, backpack::Wiring *wiring, QString *error)
{
    std::string problem;
    if (backpack::readWiring(value.toStdString(), backpack::HIGHEST_PIN_8, wiring, &problem))
        return true;
    *error = QString::fromStdString(problem);
    return false;
}

// Each item goes into *board as soon as it is read, so a refusal leaves the items before the bad
// one set: "DB5=0,DB9=1" gives false with DB5 already held low.
bool readStuckData(const QString &value, sim::Backpack *board, QString *error)
{
    static const QRegularExpression item(QStringLiteral("^\\s*DB([4-7])\\s*=\\s*([01])\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The split keeps empty parts, and an empty part does not match: an empty value or a trailing
    // comma is refused.
    for (const QString &part : value.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch()) {
            *error = QStringLiteral("bad stuck data line '%1' for --stuck-data: give DB4 to DB7 and its level, "
                                    "0 or 1, as DB5=0").arg(part.trimmed());
            return false;
        }
        // "DB5" gives 1 << 5, 0x20.
        const uint8_t line = uint8_t(DB0_BIT << m.captured(1).toInt());
        const bool high = m.captured(2) == QLatin1String("1");
        // The opposite level's mask also holds what earlier calls on this board added, so a
        // contradiction between two options is found too. Naming a line twice at one level changes
        // nothing.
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
    // Reached only with one of the two accepted words, so whatever is not on-low here is on-high.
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
