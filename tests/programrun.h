// SPDX-License-Identifier: MIT
#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

// A built program run to its end as a child of the test, for the tests
// that run the programs as a user does.
#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Its exit status (-1 when it did not end by itself within a minute) and
// what it printed.
struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline Result run(const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Result r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The environment of a program on a testbed of the test's own: UMOCKDEV_DIR,
// and the virtual display's preload library `preload` ahead of umockdev's,
// each by name, found on LD_LIBRARY_PATH, as LD_PRELOAD splits a path that
// holds a blank.
inline QProcessEnvironment onTestbed(const QString &testbed, const QString &preload)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("UMOCKDEV_DIR", testbed);
    env.insert("LD_LIBRARY_PATH", QFileInfo(preload).path());
    env.insert("LD_PRELOAD", QFileInfo(preload).fileName() + ":libumockdev-preload.so.0");
    return env;
}

#endif
