// SPDX-License-Identifier: MIT
#ifndef RUNOUTCOME_H
#define RUNOUTCOME_H

// How a run of a program on the virtual display ended, and the exit status
// that tells it: TIMED_OUT when --timeout ended it; else the program's
// own status where it failed; else 1 where a report, log, frames file or
// picture could not be written; else CHECK_FAILED where a check of the
// command line failed; else 0.
struct RunOutcome {
    int programStatus = 0;      // the program's, or 128 + the signal that ended it
    bool timedOut = false;
    bool outputFailed = false;
    bool checkFailed = false;   // an expectation not met, or a violation under --fail-on-violation

    int status() const;
};

#endif
