// SPDX-License-Identifier: MIT
#ifndef GLASSTIMELINE_H
#define GLASSTIMELINE_H

#include "displayreport.h"
#include "glassstates.h"

#include "sim/devices.h"

#include <QStringList>

#include <cstdint>
#include <vector>

// The states that the glass of a module went through, as the frames file
// has them: each state that it held for GlassStates::SETTLE_TIME or
// longer, in order, and at the end the one it shows then. A state is taken
// as soon as it has been held that long, without waiting for it to end, so
// that what watches the glass learns of it while it is still shown.
class GlassTimeline
{
public:
    // The states that the glass has come to since the last call, oldest
    // first, `now` being the time on the bus's timeline.
    std::vector<GlassStates::Shown> follow(const GlassStates &glass, sim::Nanos now);
    // The same, and then the state shown now however briefly.
    std::vector<GlassStates::Shown> finish(const GlassStates &glass);

    // The last state taken; whether there was any.
    const GlassStates::Shown &last() const { return latest; }
    bool any() const { return taken; }

private:
    void take(const GlassStates::Shown &shown, std::vector<GlassStates::Shown> &out);

    std::uint64_t settledTaken = 0;
    GlassStates::Shown latest;
    bool taken = false;
};

// What a state of the glass shows, as the report's entries for it: rowN,
// textN, codesN, display, backlight and cursor.
// `prefix` before each key, a module's on a line of several ("0x20/").
ReportEntries glassEntries(const GlassStates::Shown &shown, sim::RomCode rom, const QString &prefix = QString());
// The keys that glassEntries() gives on a glass of `rows` rows.
QStringList glassKeys(int rows);

#endif
