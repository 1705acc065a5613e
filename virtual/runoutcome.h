// SPDX-License-Identifier: MIT
#ifndef RUNOUTCOME_H
#define RUNOUTCOME_H

#include "verdict.h"

#include <QJsonObject>
#include <QVector>

// How a run of a program on the virtual display ended, and the exit status
// that tells it. Where a check ended the run (--until matched, --fail-on
// shown), the program's own status, which is the signal that ended it, is
// left out: then 1 where a file could not be written, else CHECK_FAILED
// where a check failed, else 0. Otherwise TIMED_OUT when --timeout ended
// it; else the program's own status where it failed; else the same.
struct RunOutcome {
    int programStatus = 0;      // the program's, or 128 + the signal that ended it
    bool timedOut = false;
    bool outputFailed = false;
    bool checkFailed = false;   // an expectation not met, or a violation under --fail-on-violation
    bool stoppedByCheck = false;    // --until or --fail-on ended it
    bool untilMatched = false;

    int status() const;
    // For the JSON report: "program-status", "timed-out", "until-matched",
    // "expectations" (each verdict's key, wanted, got and held), "status".
    QJsonObject json(const QVector<Verdict> &verdicts) const;
};

#endif
