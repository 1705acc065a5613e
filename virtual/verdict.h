// SPDX-License-Identifier: MIT
#ifndef VERDICT_H
#define VERDICT_H

#include <QString>

#include <utility>

// What one check of a run found: an expectation, an --until or --fail-on,
// the timing. A failed one says so in `message`, one line.
struct Verdict {
    Verdict() = default;
    Verdict(QString name, QString key, QString wanted, QString got, bool held)
        : name(std::move(name)), key(std::move(key)), wanted(std::move(wanted)), got(std::move(got)), held(held)
    {
    }

    QString name;       // "row0: HELLO", "ever row1: Count: 3", "timing"
    QString key;        // the report's key it looks at; empty for the timing
    QString wanted;
    QString got;
    bool held = true;
    QString message;    // when not held: what is said on standard error
    QString output;     // what the log shows there: the timing's first violations
};

#endif
