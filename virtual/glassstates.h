// SPDX-License-Identifier: MIT
#ifndef GLASSSTATES_H
#define GLASSSTATES_H

#include "sim/devices.h"
#include "sim/history.h"

#include <cstdint>
#include <string>
#include <vector>

// The states that a display module's glass goes through, as far as the eye
// tells one from another, followed as the module runs: told of each change
// of the module (a Watcher), it keeps each state that the glass held for
// SETTLE_TIME or longer, and the one it shows now.
class GlassStates : public sim::DisplayModule::Watcher
{
public:
    // What the glass shows: the codes of each row's visible cells (blank
    // while the display is off), the cursor, the backlight (and its colour,
    // where it has one) and the module's buttons held down; and since when
    // it shows them.
    struct Shown {
        sim::Nanos since = 0;
        std::vector<std::string> rows;
        bool displayOn = false;
        bool backlight = false;
        bool cursorOn = false;      // the underline; both off while the display is
        bool blinkOn = false;
        int cursorRow = -1;         // -1: outside the glass, or no cursor shown
        int cursorColumn = -1;
        int colour = -1;            // 0xRRGGBB of an RGB backlight; -1 for one that is on or off
        unsigned buttons = 0;       // bit i: button i held down

        // The same state, whenever it began.
        bool sameAs(const Shown &other) const;
    };
    // A state counts as shown once the glass has held it this long; the
    // liquid crystal itself takes longer than that to follow a change.
    static constexpr sim::Nanos SETTLE_TIME = 20000000;

    // What the module's glass shows.
    static Shown look(const sim::DisplayModule &module);

    // What the glass shows now, and since when.
    const Shown &shownNow() const { return current; }
    // The states that the glass held for SETTLE_TIME or longer and then
    // left, oldest first, each unlike the one before: appends those from
    // number `from` (counted since the following began) on to `out`, and
    // gives how many of them were no longer kept.
    std::uint64_t settledSince(std::uint64_t from, std::vector<Shown> &out) const { return settled.since(from, out); }

    // Followed from the module as it is when the watching begins, which it
    // has shown since the bus was made; keeping as many settled states as
    // the module's controller keeps operations.
    void begin(const sim::DisplayModule &module) override;
    void changed(const sim::DisplayModule &module, sim::Nanos t, bool reset) override;

private:
    Shown current;
    sim::History<Shown> settled;
    std::uint64_t seenOperations = 0;   // the controller's operation count when the glass was last looked at
    bool seenBacklight = false;
    int seenColour = -1;
    unsigned seenButtons = 0;
};

#endif
