// SPDX-License-Identifier: MIT
// Running programs, and lcd1602-virtual (VIRTUAL_PROGRAM) with a program
// on it, as a user runs them: their exit status, output and the display's
// report.
#ifndef VIRTUALRUN_H
#define VIRTUALRUN_H

#include "programrun.h"

#include "lcd/hex.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace {

Result runVirtual(const QStringList &arguments)
{
    return run(QStringLiteral(VIRTUAL_PROGRAM), arguments);
}

// Runs COMMAND headless with `options`, and gives its report.
QByteArray headlessReport(const QStringList &options, const QStringList &command, Result *result = nullptr)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report");
    Result r = runVirtual(QStringList{"--headless", "--report", report} + options + QStringList{"--"} + command);
    if (result)
        *result = r;
    QFile f(report);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no report>");
}

// The report's lines of the usual backpack, read without a conflict.
const char COMMON_BACKPACK[] = "wiring: rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7\npin-conflicts: 0\n";

QByteArray report(const char *row0, int address, bool on, int busy)
{
    return QString("row0: %1\nrow1: %2\naddress: 0x%3\ndisplay: %4\nbusy-violations: %5\n%6")
        .arg(QString::fromUtf8(row0).leftJustified(16), QString(16, ' '))
        .arg(QString::fromStdString(lcd::hex(address)))
        .arg(on ? "on" : "off")
        .arg(busy)
        .arg(COMMON_BACKPACK)
        .toUtf8();
}

}  // namespace

#endif
