// SPDX-License-Identifier: MIT
#include "runoutcome.h"

#include "options.h"

#include <QJsonArray>

// Folds the flags of a finished run into one exit status, which json() reports beside the raw
// flags and the verdicts. Order decides: a run with timedOut set and programStatus 143 gives
// TIMED_OUT, not 143.
int RunOutcome::status() const
{
    if (!stoppedByCheck) {
        if (timedOut)
            return TIMED_OUT;
        if (programStatus != 0)
            return programStatus;
    }
    // Outranks a failed check: with both flags set the status is 1.
    if (outputFailed)
        return 1;
    return checkFailed ? CHECK_FAILED : 0;
}

QJsonObject RunOutcome::json(const QVector<Verdict> &verdicts) const
{
    QJsonArray expectations;
    // A verdict with an empty key gets JSON null there, not an empty string.
    for (const Verdict &v : verdicts)
        expectations.append(QJsonObject{{"name", v.name},
                                        {"key", v.key.isEmpty() ? QJsonValue() : QJsonValue(v.key)},
                                        {"wanted", v.wanted},
                                        {"got", v.got},
                                        {"held", v.held}});
    return {{"program-status", programStatus},
            {"timed-out", timedOut},
            {"until-matched", untilMatched},
            {"expectations", expectations},
            {"status", status()}};
}
