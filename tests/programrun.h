// SPDX-License-Identifier: MIT
#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

// A built program run to its end as a child of the test, for the tests
// that run the programs as a user does.
#include <QByteArray>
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

#endif
