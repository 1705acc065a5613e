// SPDX-License-Identifier: MIT
// Running programs, and lcd1602-virtual (VIRTUAL_PROGRAM) with a program
// on it, as a user runs them: their exit status, output and the display's
// report and log.
#ifndef VIRTUALRUN_H
#define VIRTUALRUN_H

#include "loglines.h"
#include "programrun.h"

#include "lcd/hex.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The display's notes of what the system would not let it do to keep its
// program off the machine's buses.
inline bool isolationMissing(const QByteArray &err)
{
    return err.contains("stay visible to the program") || err.contains("do not reach the virtual line");
}

inline Result runVirtual(const QStringList &arguments)
{
    return run(QStringLiteral(VIRTUAL_PROGRAM), arguments);
}

// A report's lines up to its busy-violations line: the form that scripts
// rely on, which the keys after it leave as it was.
inline QByteArray leadingLines(const QByteArray &report)
{
    const int busy = report.indexOf("busy-violations: ");
    return busy < 0 ? report : report.left(report.indexOf('\n', busy) + 1);
}

// Runs COMMAND headless with `options`, and gives its report's leading lines.
inline QByteArray headlessReport(const QStringList &options, const QStringList &command, Result *result = nullptr)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report");
    Result r = runVirtual(QStringList{"--headless", "--report", report} + options + QStringList{"--"} + command);
    if (result)
        *result = r;
    QFile f(report);
    return f.open(QIODevice::ReadOnly) ? leadingLines(f.readAll()) : QByteArray("<no report>");
}

inline QByteArray report(const char *row0, int address, bool on, int busy)
{
    return QString("row0: %1\nrow1: %2\naddress: 0x%3\ndisplay: %4\nbusy-violations: %5\n")
        .arg(QString::fromUtf8(row0).leftJustified(16), QString(16, ' '))
        .arg(QString::fromStdString(lcd::hex(address)))
        .arg(on ? "on" : "off")
        .arg(busy)
        .toUtf8();
}

#endif
