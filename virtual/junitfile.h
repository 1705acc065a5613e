// SPDX-License-Identifier: MIT
#ifndef JUNITFILE_H
#define JUNITFILE_H

#include "verdict.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// A run's verdicts as a JUnit XML file, as the test views of CI systems
// read it: one testsuite for the run, one testcase for each verdict, a
// failed one with its message as the failure's and what the log shows as
// its output; the program, its exit status and the run's own as
// properties.
namespace junit {

struct Run {
    QString program;        // the command run, as its name in the file
    int programStatus = 0;
    int status = 0;         // the display's own exit status
    bool timedOut = false;
    double seconds = 0;     // the run's wall time
};

QByteArray xml(const QVector<Verdict> &verdicts, const Run &run);

}  // namespace junit

#endif
