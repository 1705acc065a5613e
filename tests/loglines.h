// SPDX-License-Identifier: MIT
// The lines of the virtual display's log file, for the tests that read one,
// whether the display ran as a program or in-process.
#ifndef LOGLINES_H
#define LOGLINES_H

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The lines of a log file written with --log, without their times.
inline QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {"<no log>"};
    QStringList lines;
    static const QRegularExpression time("^ *\\d+\\.\\d{6} s  ");
    for (QString line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
        lines << line.remove(time);
    return lines;
}

#endif
