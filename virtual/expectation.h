// SPDX-License-Identifier: MIT
#ifndef EXPECTATION_H
#define EXPECTATION_H

#include "displayreport.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What a run must end with, written as a report: `key: value` lines, any
// of the report's keys, in any order; blank lines and lines that start
// with '#' are left out. The value is what follows the colon and one
// blank. It is compared with the report's, trailing blanks ignored, unless
// it is written in double quotes: then the text between them must be the
// report's value exactly, blanks and all.
class Expectation
{
public:
    // Takes the lines of `text`; false, with the line and why in *error,
    // for a line that is no `key: value` or names none of `keys`.
    bool parse(const QByteArray &text, const QStringList &keys, QString *error);
    // Reads the file and takes its lines, or gives false with the reason.
    bool read(const QString &path, const QStringList &keys, QString *error);

    // One line for each expected value that the report does not hold:
    //   row1: got "Count: 2", want "Count: 3"
    QStringList mismatches(const ReportEntries &shown) const;

private:
    struct Want {
        QString key;
        QString value;
        bool exact;
    };
    QVector<Want> wanted;
};

#endif
