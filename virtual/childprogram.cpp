// SPDX-License-Identifier: MIT
#include "childprogram.h"

#include "sim/bus.h"

#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

const char *const PRELOAD = "libumockdev-preload.so.0";
constexpr int STOP_MS = 3000;

}  // namespace

ChildProgram::ChildProgram(const QString &program, const QStringList &arguments, const sim::Bus &bus,
                           const QString &ownPreload, QObject *parent)
    : QProcess(parent)
{
    setProgram(program);
    setArguments(arguments);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("UMOCKDEV_DIR"), QString::fromStdString(bus.rootDir()));
    QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    if (!preload.contains(QLatin1String("umockdev-preload")))
        preload = preload.isEmpty() ? QLatin1String(PRELOAD) : QLatin1String(PRELOAD) + QLatin1Char(':') + preload;
    // Ours first: its calls on the nodes go past umockdev's wrappers.
    env.insert(QStringLiteral("LD_PRELOAD"), ownPreload + QLatin1Char(':') + preload);
    setProcessEnvironment(env);

    setProcessChannelMode(QProcess::ForwardedChannels);
    setInputChannelMode(QProcess::ForwardedInputChannel);

    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
            [this](int code, QProcess::ExitStatus status) {
                // A crashed program's code is the signal's number.
                emit ended(status == QProcess::NormalExit ? code : 128 + code);
            });
    connect(this, &QProcess::errorOccurred, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        fprintf(stderr, "lcd1602-virtual: cannot start %s: %s\n", qPrintable(this->program()),
                qPrintable(errorString()));
        emit ended(126);
    });
}

void ChildProgram::stop()
{
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    QTimer::singleShot(STOP_MS, this, &QProcess::kill);
}

// In the child between fork and exec: it must not outlive the bus.
void ChildProgram::setupChildProcess()
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}
