// SPDX-License-Identifier: MIT
#ifndef EXPECTATION_H
#define EXPECTATION_H

#include "condition.h"
#include "glassstates.h"
#include "displayreport.h"
#include "timeexpectation.h"
#include "verdict.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// What a run must show, written as a report: `key: value` lines, any of
// the report's keys, each once, in any order, that the display must show
// when the program has ended; and lines about the states the glass went
// through on the way:
//   ever row1: Count: 3        some state showed it
//   never row0: /ERROR/        no state showed it
//   sequence within 2          the states that follow, in this order,
//   then row0: Count: 1        the last within 2 seconds of the start
//   then row0: Count: 2        (without "within": whenever)
// Blank lines and lines that start with '#' are left out. Values as
// Condition reads them.
class Expectation
{
public:
    // Takes a file's lines; false, with the line and why in *error.
    bool parse(const QByteArray &text, const ReportKeys &keys, QString *error);
    // Reads the file, a regular file of at most MAX_SIZE bytes, and takes
    // its lines, or gives false with the reason.
    bool read(const QByteArray &path, const ReportKeys &keys, QString *error);
    // Takes one line given on the command line; false with why.
    bool add(const QString &line, const ReportKeys &keys, QString *error);
    // Whether a `sequence` still waits for its steps; false with why.
    bool complete(QString *error) const;

    bool isEmpty() const { return final.isEmpty() && overTime.isEmpty(); }
    bool watchesHistory() const { return !overTime.isEmpty(); }

    // One state of the glass, in the order shown.
    void see(const GlassStates::Shown &shown, const ReportEntries &entries);
    // Whether a `never` has been broken (as soon as it has).
    bool broken() const;
    // One line for each value of the display at the end that differs:
    //   row1: got "Count: 2", want "Count: 3"
    QStringList mismatches(const ReportEntries &shown) const;
    // Each line's verdict: the history's, then the display's at the end.
    QVector<Verdict> verdicts(const ReportEntries &shown) const;

    static constexpr qint64 MAX_SIZE = 1 << 20;

private:
    bool take(const QString &line, const ReportKeys &keys, QString *why);

    QVector<Condition> final;
    QVector<TimeExpectation> overTime;
};

#endif
