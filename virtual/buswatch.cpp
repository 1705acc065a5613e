// SPDX-License-Identifier: MIT
#include "buswatch.h"

#include "sim/bus.h"

#include <QCoreApplication>
#include <QPointer>

BusWatch::BusWatch(sim::Bus *bus, QObject *parent)
    : QObject(parent), bus(bus), notified(std::make_shared<std::atomic_bool>(false))
{
    timer.setSingleShot(true);
    timer.setInterval(INTERVAL_MS);
    connect(&timer, &QTimer::timeout, this, &BusWatch::changed);

    // The listener runs on the bus's worker thread after every transfer:
    // it queues one notification at a time to this object's thread.
    QPointer<BusWatch> watch(this);
    std::shared_ptr<std::atomic_bool> flag = notified;
    bus->setListener([watch, flag] {
        if (flag->exchange(true))
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [watch] {
            if (watch)
                watch->busChanged();
        }, Qt::QueuedConnection);
    });
}

BusWatch::~BusWatch()
{
    bus->setListener(nullptr);
}

void BusWatch::rearm()
{
    notified->store(false);
    timer.stop();
}

void BusWatch::busChanged()
{
    if (!timer.isActive())
        timer.start();
}
