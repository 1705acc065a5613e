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

// Its exit status and what it printed. A program that crashed or did not
// end by itself in time has status -1 and `failure` says which; what it
// printed until then is kept.
struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
    QString failure;
};

// The started program waited for, `timeoutMs` at most (then killed). Where
// it crashed or was killed, that and its standard error go to the test's
// output, next to the failure that its status then makes.
inline Result finish(QProcess &p, int timeoutMs)
{
    const bool ended = p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    Result r;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    if (ended && p.exitStatus() == QProcess::NormalExit) {
        r.status = p.exitCode();
        return r;
    }
    r.failure = ended ? QStringLiteral("crashed (signal %1)").arg(p.exitCode())
                      : QStringLiteral("did not end within %1 ms and was killed").arg(timeoutMs);
    qWarning("%s %s; its standard error:\n%s", qPrintable(p.program()), qPrintable(r.failure), r.err.constData());
    return r;
}

inline Result run(const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    return finish(p, timeoutMs);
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
