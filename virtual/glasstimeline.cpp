// SPDX-License-Identifier: MIT
#include "glasstimeline.h"

// Gives a polling caller the states of one glass in order, and turns a state into report entries.
// follow() passes the newly settled states, then the current one if held long enough, through
// take(), which drops a repeat of the last taken; finish() adds the current one without that wait.
void GlassTimeline::take(const GlassStates::Shown &shown, std::vector<GlassStates::Shown> &out)
{
    if (taken && shown.sameAs(latest))
        return;
    out.push_back(shown);
    latest = shown;
    taken = true;
}

std::vector<GlassStates::Shown> GlassTimeline::follow(const GlassStates &glass, sim::Nanos now)
{
    std::vector<GlassStates::Shown> settled, out;
    settledTaken += glass.settledSince(settledTaken, settled);
    settledTaken += settled.size();
    for (const GlassStates::Shown &shown : settled)
        take(shown, out);
    const GlassStates::Shown &current = glass.shownNow();
    // A state that began at 100 ms is given by a call at 125; when it ends it comes again among
    // the settled ones, and take() leaves it out.
    if (now - current.since >= GlassStates::SETTLE_TIME)
        take(current, out);
    return out;
}

std::vector<GlassStates::Shown> GlassTimeline::finish(const GlassStates &glass)
{
    // With `now` equal to `since` the time held is 0, so follow() gives settled states only.
    std::vector<GlassStates::Shown> out = follow(glass, glass.shownNow().since);
    take(glass.shownNow(), out);
    return out;
}

ReportEntries glassEntries(const GlassStates::Shown &shown, sim::RomCode rom, const QString &prefix)
{
    ReportEntries entries;
    for (std::size_t r = 0; r < shown.rows.size(); ++r) {
        entries.append({QStringLiteral("row%1").arg(r), cellsText(shown.rows[r], rom)});
        entries.append({QStringLiteral("text%1").arg(r), programText(shown.rows[r], rom)});
        entries.append({QStringLiteral("codes%1").arg(r), codesText(shown.rows[r])});
    }
    entries.append({QStringLiteral("display"), QLatin1String(shown.displayOn ? "on" : "off")});
    entries.append({QStringLiteral("backlight"), QLatin1String(shown.backlight ? "on" : "off")});
    entries.append({QStringLiteral("cursor"), cursorMode(shown.cursorOn, shown.blinkOn)});
    if (!prefix.isEmpty())
        for (auto &entry : entries)
            entry.first.prepend(prefix);
    return entries;
}

// Must match the keys and order of glassEntries() without a prefix: 2 rows give 3 keys each and 3
// more, 9 in all.
QStringList glassKeys(int rows)
{
    QStringList keys;
    for (int r = 0; r < rows; ++r)
        keys << QStringLiteral("row%1").arg(r) << QStringLiteral("text%1").arg(r) << QStringLiteral("codes%1").arg(r);
    return keys << QStringLiteral("display") << QStringLiteral("backlight") << QStringLiteral("cursor");
}
