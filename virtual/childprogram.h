// SPDX-License-Identifier: MIT
#ifndef CHILDPROGRAM_H
#define CHILDPROGRAM_H

#include <QProcess>

namespace sim {
class Bus;
}

// The program run on the virtual bus: started with the testbed's
// UMOCKDEV_DIR, the virtual display's own preload library (`preload`) and
// umockdev's after it, on this program's terminal, and ended with it.
class ChildProgram : public QProcess
{
    Q_OBJECT

public:
    ChildProgram(const QString &program, const QStringList &arguments, const sim::Bus &bus,
                 const QString &preload, QObject *parent = nullptr);

    // SIGTERM, then SIGKILL if the program is still there after a while.
    void stop();

signals:
    // Its exit status, 128 + the signal that ended it, or 126 when it
    // could not be started.
    void ended(int status);

protected:
    void setupChildProcess() override;
};

#endif
