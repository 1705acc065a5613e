// SPDX-License-Identifier: MIT
#include "timeexpectation.h"

namespace {

QString seconds(double t)
{
    return QString::number(t, 'f', 3) + QStringLiteral(" s");
}

}  // namespace

// Takes one state of the glass and advances by at most one step, so a state that fits two
// successive steps counts for the first alone.
void TimeExpectation::see(const GlassStates::Shown &shown, const ReportEntries &entries)
{
    // Once decided, later states are ignored, and lastGot and lastTime stay at the state that
    // decided it.
    if (broken() || reached == steps.size())
        return;
    const double time = jsonSeconds(shown.since);
    Step &step = steps[reached];
    QString got;
    const bool holds = step.condition.holds(entries, &got);
    lastGot = got;
    lastTime = time;
    if (!holds)
        return;
    step.got = got;
    step.time = time;
    // The limit is compared with the state's own time, not the time since the first step: with
    // within 2, a step shown at 2.0 counts and one at 2.5 breaks the sequence. A negative within
    // sets no limit.
    if (kind == Kind::Never || (kind == Kind::Sequence && within >= 0 && time > within))
        brokenAt = time;
    else
        ++reached;
}

QString TimeExpectation::name() const
{
    if (kind != Kind::Sequence)
        return QLatin1String(kind == Kind::Ever ? "ever " : "never ") + steps.front().condition.text();
    QStringList each;
    for (const Step &s : steps)
        each << s.condition.text();
    const QString head = within >= 0 ? QStringLiteral("sequence within %1").arg(within) : QStringLiteral("sequence");
    return head + QStringLiteral(": ") + each.join(QStringLiteral(", then "));
}

Verdict TimeExpectation::verdict() const
{
    // For Never, reached stays 0, so being unbroken is enough, even if no state came.
    const bool held = kind == Kind::Never ? !broken() : !broken() && reached == steps.size();
    // After the last step reached equals the size, so the index is held back: 3 of 3 steps gives
    // 2. This needs at least one step.
    const int at = std::min(reached, int(steps.size()) - 1);
    const Step &step = steps[at];
    // A broken check reports what the breaking state showed, any other the last state judged.
    Verdict v{name(), step.condition.key(), step.condition.wanted(), broken() ? step.got : lastGot, held};
    if (held)
        return v;
    // A negative lastTime stands for no state judged yet.
    const QString last = lastTime < 0 ? QStringLiteral("the glass showed no state")
                                      : QStringLiteral("the last state, at %1: \"%2\"").arg(seconds(lastTime), lastGot);
    switch (kind) {
    case Kind::Ever:
        v.message = QStringLiteral("%1: no state showed it; %2").arg(name(), last);
        break;
    case Kind::Never:
        v.message = QStringLiteral("%1: shown at %2: \"%3\"").arg(name(), seconds(brokenAt), step.got);
        break;
    case Kind::Sequence:
        // A sequence breaks only by a step shown too late; one whose step was not shown falls to
        // the branches below.
        if (broken())
            v.message = QStringLiteral("sequence within %1: %2 shown at %3, later than that: \"%4\"")
                            .arg(within)
                            .arg(step.condition.text(), seconds(brokenAt), step.got);
        else if (at == 0)
            v.message = QStringLiteral("sequence: %1 not shown; %2").arg(step.condition.text(), last);
        else
            v.message = QStringLiteral("sequence: %1 not shown after %2 at %3; %4")
                            .arg(step.condition.text(), steps[at - 1].condition.text(),
                                 seconds(steps[at - 1].time), last);
        break;
    }
    return v;
}
