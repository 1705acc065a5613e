// SPDX-License-Identifier: MIT
#include "glasstimeline.h"

void GlassTimeline::take(const sim::Lcd1602Module::Shown &shown, std::vector<sim::Lcd1602Module::Shown> &out)
{
    if (taken && shown.sameAs(latest))
        return;
    out.push_back(shown);
    latest = shown;
    taken = true;
}

std::vector<sim::Lcd1602Module::Shown> GlassTimeline::follow(const sim::Lcd1602Module &module, sim::Nanos now)
{
    std::vector<sim::Lcd1602Module::Shown> settled, out;
    settledTaken += module.settledSince(settledTaken, settled);
    settledTaken += settled.size();
    for (const sim::Lcd1602Module::Shown &shown : settled)
        take(shown, out);
    const sim::Lcd1602Module::Shown &current = module.shownNow();
    if (now - current.since >= sim::Lcd1602Module::SETTLE_TIME)
        take(current, out);
    return out;
}

std::vector<sim::Lcd1602Module::Shown> GlassTimeline::finish(const sim::Lcd1602Module &module)
{
    std::vector<sim::Lcd1602Module::Shown> out = follow(module, module.shownNow().since);
    take(module.shownNow(), out);
    return out;
}

ReportEntries glassEntries(const sim::Lcd1602Module::Shown &shown, sim::RomCode rom)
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
    return entries;
}

QStringList glassKeys(int rows)
{
    QStringList keys;
    for (int r = 0; r < rows; ++r)
        keys << QStringLiteral("row%1").arg(r) << QStringLiteral("text%1").arg(r) << QStringLiteral("codes%1").arg(r);
    return keys << QStringLiteral("display") << QStringLiteral("backlight") << QStringLiteral("cursor");
}
