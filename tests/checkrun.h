// SPDX-License-Identifier: MIT
#ifndef CHECKRUN_H
#define CHECKRUN_H

// lcd1602-check run as a user runs it, on the virtual display or on a bus
// of the test's own: what it printed, line by line, its --json object, and
// the virtual display's report, key by key.
#include "programrun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

// The three sold wirings in the notation of --wiring.
inline constexpr char COMMON_WIRING[] = "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
inline constexpr char DATA_LOW_WIRING[] = "rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3";
inline constexpr char DATA_LOW_E6_WIRING[] = "rs=4,rw=5,en=6,bl=7,d4=0,d5=1,d6=2,d7=3";
// The verdict's words for an expander whose reads no controller answers.
inline constexpr char NO_READS[] = "an expander, but no controller answered reads: no module on the backpack, the "
                                   "module's R/W tied to ground, or a broken ribbon or solder joint";

struct CheckRun {
    int status = -1;
    QStringList out;
    QByteArray err;
    QMap<QString, QString> report;

    // The device of the --json object at an address ("0x27").
    static QJsonObject device(const QJsonObject &json, const QString &address)
    {
        for (const QJsonValue &d : json.value("devices").toArray())
            if (d.toObject().value("address").toString() == address)
                return d.toObject();
        return {};
    }
};

inline CheckRun checkRun(const Result &r)
{
    return {r.status, QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts), r.err, {}};
}

// `command` on the virtual display made by `options`, headless, with the
// display's report.
inline CheckRun onVirtualDisplay(const QStringList &options, const QStringList &command)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report");
    CheckRun r = checkRun(run(VIRTUAL_PROGRAM, QStringList{"--headless", "--report", report} + options
                                                   + QStringList{"--"} + command));
    QFile f(report);
    if (f.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
            r.report[line.section(": ", 0, 0)] = line.section(": ", 1);
    return r;
}

// The check with `arguments` on the virtual display made by `options`.
inline CheckRun checkOnVirtualDisplay(const QStringList &options, const QStringList &arguments)
{
    return onVirtualDisplay(options, QStringList{CHECK_PROGRAM} + arguments);
}

// The --json object that a run printed; empty when it printed no object.
inline QJsonObject jsonOf(const CheckRun &r)
{
    return QJsonDocument::fromJson(r.out.join('\n').toUtf8()).object();
}

// Whether `lines` holds each of `wanted` (the whole line), in that order.
inline bool inOrder(const QStringList &lines, const QStringList &wanted, QString *missing)
{
    int at = 0;
    for (const QString &w : wanted) {
        at = lines.indexOf(w, at);
        if (at < 0) {
            *missing = w;
            return false;
        }
        ++at;
    }
    return true;
}

#endif
