// SPDX-License-Identifier: MIT
#include "childprogram.h"

#include "directcalls.h"
#include "i2ccall.h"
#include "options.h"
#include "processtree.h"

#include "sim/bus.h"

#include <QRegularExpression>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <sys/prctl.h>

namespace {

const char *const PRELOAD = "libumockdev-preload.so.0";
constexpr int STOP_MS = 3000;
// How often the tree's ended processes are reaped and the end looked for;
// more often once it is being ended, so that the run ends at its time.
constexpr int REAP_MS = 50;
constexpr int STOPPING_REAP_MS = 2;

// Whether a preload list names `library` itself, as an entry or as the
// file name of an entry's path. The dynamic loader separates entries by
// colons or spaces.
bool preloads(const QString &list, const QString &library)
{
    static const QRegularExpression separators(QStringLiteral("[: ]"));
    for (const QString &entry : list.split(separators, Qt::SkipEmptyParts))
        if (entry.section(QLatin1Char('/'), -1) == library)
            return true;
    return false;
}

}  // namespace

ChildProgram::ChildProgram(const QByteArray &program, const QList<QByteArray> &arguments, const sim::Bus &bus,
                           const QString &ownPreload, QObject *parent)
    : QProcess(parent), path(program)
{
    // QProcess keeps these for what it says; the program is started with
    // the bytes themselves (setupChildProcess()).
    setProgram(QFile::decodeName(program));
    argv.push_back(program);
    for (const QByteArray &argument : arguments)
        argv.push_back(argument);

    for (char **variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    setVariable("UMOCKDEV_DIR", QByteArray::fromStdString(bus.rootDir()));
    QByteArray preload = qgetenv("LD_PRELOAD");
    if (!preloads(QString::fromLocal8Bit(preload), QLatin1String(PRELOAD)))
        preload = preload.isEmpty() ? QByteArray(PRELOAD) : QByteArray(PRELOAD) + ':' + preload;
    // Ours first: its calls on the nodes go past umockdev's wrappers.
    setVariable("LD_PRELOAD", QFile::encodeName(ownPreload) + ':' + preload);

    setProcessChannelMode(QProcess::ForwardedChannels);
    setInputChannelMode(QProcess::ForwardedInputChannel);

    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
            [this](int code, QProcess::ExitStatus status) {
                // A crashed program's code is the signal's number.
                programEnded(status == QProcess::NormalExit ? code : 128 + code);
            });
    connect(this, &QProcess::errorOccurred, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        fprintf(stderr, "lcd1602-virtual: cannot start %s: %s\n", qPrintable(this->program()),
                qPrintable(errorString()));
        programEnded(CANNOT_START);
    });
    reaper.setInterval(REAP_MS);
    reaper.setTimerType(Qt::PreciseTimer);
    connect(&reaper, &QTimer::timeout, this, &ChildProgram::reap);
}

void ChildProgram::leaveOut(const QByteArray &name)
{
    const QByteArray prefix = name + '=';
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&](const QByteArray &v) { return v.startsWith(prefix); }),
                      environment.end());
}

void ChildProgram::setVariable(const QByteArray &name, const QByteArray &value)
{
    leaveOut(name);
    environment.push_back(name + '=' + value);
}

void ChildProgram::refuseNode(const QString &group)
{
    setVariable(I2CCALL_NODE_REFUSED, group.toLocal8Bit());
}

void ChildProgram::filterCalls(std::vector<sock_filter> f, int channel)
{
    filter = std::move(f);
    filterChannel = channel;
}

void ChildProgram::run()
{
    for (QByteArray &argument : argv)
        argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    for (QByteArray &variable : environment)
        environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);
    if (!processtree::becomeSubreaper())
        perror("lcd1602-virtual: cannot keep the program's descendants on the virtual bus");
    start();
    programPid = pid_t(processId());
    reaper.start();
}

void ChildProgram::stop()
{
    if (stopping || done)
        return;
    stopping = true;
    processtree::signalAll(SIGTERM);
    reaper.setInterval(STOPPING_REAP_MS);
    QTimer::singleShot(STOP_MS, Qt::PreciseTimer, this, [this] {
        killing = true;
        reap();
    });
}

// QProcess has collected the program's status, or is about to where it
// failed to start; the tree is looked at once that is done.
void ChildProgram::programEnded(int code)
{
    status = code;
    QTimer::singleShot(0, this, [this] {
        programDone = true;
        reap();
    });
}

// Reaps what has ended in the tree; SIGKILL again once the grace is over,
// for what was started meanwhile.
void ChildProgram::reap()
{
    if (done)
        return;
    if (killing)
        processtree::signalAll(SIGKILL);
    if (processtree::reapChildren(programDone ? 0 : programPid) || !programDone)
        return;
    done = true;
    reaper.stop();
    emit ended(status);
}

// In the child between fork and exec: it must not outlive the bus, and
// its calls past the preload come here.
void ChildProgram::setupChildProcess()
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (filterChannel >= 0)
        DirectCalls::install(filter, filterChannel);
    execve(path.constData(), argvPointers.data(), environmentPointers.data());
    // Only what is safe between fork and exec: the message, and the status
    // of a program that cannot be started.
    const int error = errno;
    const char *const parts[] = {"lcd1602-virtual: cannot start ", path.constData(), ": execve: ", strerror(error), "\n"};
    for (const char *part : parts) {
        ssize_t n = ::write(STDERR_FILENO, part, strlen(part));
        (void)n;
    }
    _exit(error == ENOENT ? NOT_FOUND : CANNOT_START);
}
