// SPDX-License-Identifier: MIT
#ifndef BUSWATCH_H
#define BUSWATCH_H

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

namespace sim {
class Bus;
}

// Tells this thread that transfers have reached the simulated bus: the
// bus's worker thread notes each one, and a burst of them gives one
// changed() at most every interval.
class BusWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int INTERVAL_MS = 20;

    explicit BusWatch(sim::Bus *bus, QObject *parent = nullptr);
    ~BusWatch() override;

    // Before the owner takes the bus's present state: a transfer from now
    // on gives another changed().
    void rearm();

signals:
    void changed();

private:
    void busChanged();

    sim::Bus *bus;
    QTimer timer;
    // Set by the bus's worker thread when it has queued a notification.
    std::shared_ptr<std::atomic_bool> notified;
};

#endif
