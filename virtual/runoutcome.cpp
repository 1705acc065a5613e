// SPDX-License-Identifier: MIT
#include "runoutcome.h"

#include "options.h"

int RunOutcome::status() const
{
    if (timedOut)
        return TIMED_OUT;
    if (programStatus != 0)
        return programStatus;
    if (outputFailed)
        return 1;
    return checkFailed ? CHECK_FAILED : 0;
}
