// SPDX-License-Identifier: MIT
#ifndef XDOTOOLUSER_H
#define XDOTOOLUSER_H

// The user on an X server: tests/scripted-user, on xdotool, for the tests
// that drive the built programs as separate processes with real key presses
// and clicks.
// SCRIPTED_USER is the script's path, set by the build.
#include <QProcess>
#include <QString>
#include <QStringList>

// One step of the scripted user; gives what it prints, trimmed: the window
// id for the steps that wait for a window.
inline QString user(const QStringList &step)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);      // why a step failed
    p.start(SCRIPTED_USER, step);
    if (!p.waitForFinished(30000))
        p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The selection dialog's first bus line, Select, the last device that the
// probe listed, picked from the keyboard, Select again; then Exit in the
// typing window. False where a window did not come.
inline bool pickTheLastDeviceThenExit()
{
    const QString setup = user({"setup"});
    if (setup.isEmpty())
        return false;
    user({"first-line", setup});
    user({"last-device", setup});
    user({"select", setup});
    const QString typing = user({"typing"});
    if (typing.isEmpty())
        return false;
    user({"exit", typing});
    return true;
}

#endif
