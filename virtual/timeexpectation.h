// SPDX-License-Identifier: MIT
#ifndef TIMEEXPECTATION_H
#define TIMEEXPECTATION_H

#include "condition.h"
#include "glassstates.h"
#include "verdict.h"

#include "sim/devices.h"

#include <QVector>

// An expectation over the states the glass went through, judged state by
// state as they come: `ever` (some state holds the condition), `never` (no
// state holds it), or a `sequence` of conditions that states hold in that
// order, one state each, the last of them within a time of the start.
class TimeExpectation
{
public:
    enum class Kind { Ever, Never, Sequence };

    TimeExpectation(Kind kind, double withinSeconds = -1) : kind(kind), within(withinSeconds) {}
    Kind what() const { return kind; }
    // Adds a condition: the one of ever and never, a step of a sequence.
    void add(const Condition &condition) { steps.append({condition, QString(), -1}); }
    int size() const { return steps.size(); }

    void see(const GlassStates::Shown &shown, const ReportEntries &entries);
    // A never that a state broke, or a step of a sequence that came late.
    bool broken() const { return brokenAt >= 0; }
    Verdict verdict() const;

private:
    struct Step {
        Condition condition;
        QString got;        // what the state that held it showed
        double time;        // when that state began; -1: none yet
    };
    QString name() const;

    Kind kind;
    double within;          // seconds from the start; -1: any time
    QVector<Step> steps;
    int reached = 0;        // the steps that states held
    double brokenAt = -1;
    QString lastGot;        // what the last state showed for the step awaited
    double lastTime = -1;
};

#endif
