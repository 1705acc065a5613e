// SPDX-License-Identifier: MIT
#ifndef VIRTUALDISPLAY_H
#define VIRTUALDISPLAY_H

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

class InstructionLog;
class LcdWidget;
class QLabel;

namespace sim {
class Bus;
}

// The window of the virtual display: the module on one address of a
// simulated bus line as it looks, a status line and the log of the
// instructions it executed. It follows the bus as transfers arrive.
class VirtualDisplay : public QWidget
{
    Q_OBJECT

public:
    VirtualDisplay(sim::Bus *bus, int line, int address, QWidget *parent = nullptr);
    ~VirtualDisplay() override;

    LcdWidget *lcd() const { return lcdWidget; }
    QLabel *status() const { return statusLabel; }
    InstructionLog *log() const { return logView; }

public slots:
    // Takes the module's present state into the window.
    void refresh();

private slots:
    void busChanged();

private:
    sim::Bus *bus;
    int line;
    int address;
    LcdWidget *lcdWidget;
    QLabel *statusLabel;
    InstructionLog *logView;
    QTimer refreshTimer;
    // Set by the bus's worker thread when it has queued a notification.
    std::shared_ptr<std::atomic_bool> notified;
};

#endif
