// SPDX-License-Identifier: MIT
#ifndef SCRIPTEDUSER_H
#define SCRIPTEDUSER_H

// The user on an X server (tests/scripted-user, on xdotool), shared by the
// tests that drive the built programs with real key presses and clicks.
// SCRIPTED_USER is the script's path, set by the build.
#include <QProcess>
#include <QString>
#include <QStringList>

// One step of the scripted user; gives what it prints, trimmed: the window
// id for the steps that wait for a window.
inline QString user(const QStringList &step)
{
    QProcess p;
    p.start(SCRIPTED_USER, step);
    if (!p.waitForFinished(30000))
        p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

#endif
