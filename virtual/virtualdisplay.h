// SPDX-License-Identifier: MIT
#ifndef VIRTUALDISPLAY_H
#define VIRTUALDISPLAY_H

#include "logfeed.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class BusWatch;
class InstructionLog;
class LcdWidget;
class QLabel;
class QPushButton;

namespace sim {
class Bus;
}

// The window of the virtual display: the module on one address of a
// simulated bus line as it looks, a status line and the log of the
// instructions it executed. It follows the bus as transfers arrive, and
// each refresh takes from the module only what it shows: the glass, the
// modes and the operations executed since the refresh before.
class VirtualDisplay : public QWidget
{
    Q_OBJECT

public:
    // Operations for the display model to keep, so that the log can take
    // them at its refresh: far more than arrive between two refreshes,
    // and a bounded memory in a long session.
    static constexpr std::size_t OPERATION_HISTORY = 10000;

    VirtualDisplay(sim::Bus *bus, int line, int address, QWidget *parent = nullptr);
    ~VirtualDisplay() override;

    LcdWidget *lcd() const { return lcdWidget; }
    QLabel *status() const { return statusLabel; }
    // The module's backpack: its wiring and what is wrong with it.
    QLabel *backpack() const { return backpackLabel; }
    InstructionLog *log() const { return logView; }
    // The module's buttons (the RGB plate's five), held down while pressed
    // with the mouse; none for a module without buttons.
    const QList<QPushButton *> &buttons() const { return buttonViews; }
    // Says how many earlier lines the log has dropped; hidden while none.
    QLabel *logNote() const { return logNoteLabel; }

public slots:
    // Takes the module's present state into the window.
    void refresh();

signals:
    void refreshed();

private:
    sim::Bus *bus;
    int line;
    int address;
    LcdWidget *lcdWidget;
    QLabel *statusLabel;
    QLabel *backpackLabel;
    QLabel *logNoteLabel;
    InstructionLog *logView;
    QList<QPushButton *> buttonViews;
    BusWatch *watch;
    LogFeed feed;
};

// The window of a line: the display of its only module, or one with the
// display of each module, one below the other, in the order given.
std::unique_ptr<QWidget> lineWindow(sim::Bus *bus, int line, const std::vector<int> &addresses);

#endif
