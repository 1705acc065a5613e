// SPDX-License-Identifier: MIT
#ifndef CHILDPROGRAM_H
#define CHILDPROGRAM_H

#include <QProcess>
#include <QByteArray>
#include <QList>
#include <QTimer>

#include <linux/filter.h>

#include <vector>

namespace sim {
class Bus;
}

// The program run on the virtual bus: started with the testbed's
// UMOCKDEV_DIR, the virtual display's own preload library (`preload`) and
// umockdev's after it, on this program's terminal, and ended with it.
// Whatever it starts stays on the virtual bus too: this process is the
// subreaper of the program's whole tree, which has ended only when its last
// process has.
class ChildProgram : public QProcess
{
    Q_OBJECT

public:
    // The program and its arguments as given, byte for byte; the
    // environment this process has, byte for byte, but for the testbed's
    // variables.
    ChildProgram(const QByteArray &program, const QList<QByteArray> &arguments, const sim::Bus &bus,
                 const QString &preload, QObject *parent = nullptr);

    // The program gets no variable `name` (one this process set for itself).
    void leaveOut(const QByteArray &name);

    // The line's node refuses the program's opens, as a node of `group`,
    // which the user is not in, does (see DirectCalls::refuseWithoutOverride
    // for the calls past the preload).
    void refuseNode(const QString &group);
    // The program's tree is to run under `filter` (DirectCalls), whose
    // listener it sends on `channel` before the program starts.
    void filterCalls(std::vector<sock_filter> filter, int channel);
    // Starts the program, with this process as the subreaper of its tree.
    void run();
    // SIGTERM to every process of the tree, then SIGKILL to those still
    // there after a while.
    void stop();

signals:
    // Once the program and everything it started have gone: the program's
    // exit status, 128 + the signal that ended it, or 126 when it could not
    // be started.
    void ended(int status);

protected:
    void setupChildProcess() override;

private:
    void programEnded(int status);
    void reap();

    void setVariable(const QByteArray &name, const QByteArray &value);

    // What execve() gets, made before the fork: nothing is allocated in
    // the child.
    QByteArray path;
    std::vector<QByteArray> argv;
    std::vector<QByteArray> environment;
    std::vector<char *> argvPointers;
    std::vector<char *> environmentPointers;
    std::vector<sock_filter> filter;
    int filterChannel = -1;
    QTimer reaper;
    pid_t programPid = 0;       // whose status QProcess collects
    bool programDone = false;
    int status = 0;
    bool stopping = false;
    bool killing = false;
    bool done = false;
};

#endif
