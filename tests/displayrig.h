// SPDX-License-Identifier: MIT
#ifndef DISPLAYRIG_H
#define DISPLAYRIG_H

// The display rig: a display module on a fresh simulated bus with the
// driver on it and, when asked for, the typing window driving it.
#include "buslog.h"
#include "lcd1602dialog.h"
#include "notation.h"
#include "sim/bus.h"
#include "startup.h"

#include "i2c/pcf8574.h"
#include "lcd/lcd1602.h"

#include <QtTest>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

// A display module on line 1 at 0x27 of a fresh simulated bus, with the
// expander handle and the driver on it. With a window, the display is
// switched on as start-up does it (initialised, on with cursor and blink;
// no splash) and a typing window is made that drives it, or that has no
// driver (to show that nothing then reaches the bus). Without one, the
// display is left as the module powers on, and no QApplication is needed.
class Rig
{
public:
    static constexpr int LINE = 1;
    static constexpr int ADDRESS = 0x27;
    enum Window { NoWindow, WithDisplay, WithoutDisplay };

    // `failure`: every transfer fails with that errno from the start.
    // `rom`: the module's character ROM, which the window is told too.
    // `board`: the module's backpack, whose wiring the driver is given too.
    explicit Rig(Window window = NoWindow, int failure = 0, sim::RomCode rom = sim::RomCode::A00,
                 const sim::Backpack &board = sim::Backpack())
        : bus(build(failure, rom, board)), wire(LINE, ADDRESS), lcd(&wire, board.wiring)
    {
        if (window != NoWindow) {
            startup::switchOn(lcd);
            dialog = std::make_unique<LCD1602Dialog>();
            dialog->SetCharacterRom(rom);
            if (window == WithDisplay)
                dialog->SetLCD(&lcd);
            editor = dialog->findChild<QTextEdit *>("textEdit");
            mirror = dialog->findChild<QLabel *>("LCDlabel");
        }
        mark();
    }

    sim::Lcd1602Module display() const { return bus->display(LINE, ADDRESS); }

    // Starts a new observation: what follows tells what came after it.
    void mark()
    {
        from = display().controller().operations().size();
        bus->clearJournal();
    }
    // What the controller executed, in the notation above.
    QString executed() const { return describeOperations(display().controller(), from); }
    size_t executedCount() const { return display().controller().operations().size() - from; }
    // The bytes sent to the module in hex with the sleeps in brackets.
    QString trace() const { return QString::fromStdString(bus->trace(LINE, ADDRESS)); }
    // Bytes that reached the module.
    size_t sentBytes() const { return bus->sent(LINE, ADDRESS).size(); }
    // Send Byte transfers made, those that succeeded or those that failed.
    int sends(bool succeeded) const
    {
        int n = 0;
        for (const sim::Event &t : bus->journal())
            n += t.kind == sim::Event::Send && (t.error == 0) == succeeded;
        return n;
    }
    // Transfers other than bytes sent to the module, and sleeps.
    QString strayTransfers() const
    {
        const auto log = bus->journal();
        return breaches(log, 0, log.size(), [](const sim::Event &t) {
            return t.kind == sim::Event::Sleep
                   || (t.kind == sim::Event::Send && t.line == LINE && t.address == ADDRESS);
        });
    }

    // The window.
    bool showActive()
    {
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        return QTest::qWaitForWindowActive(dialog.get());
    }
    // Shown and active as above, the editor holding `text` with its cursor
    // at `cursor`.
    bool showActiveWith(const QString &text, int cursor)
    {
        if (!showActive())
            return false;
        editor->setPlainText(text);
        placeCursor(cursor);
        return true;
    }
    QPushButton *button(const char *name) { return dialog->findChild<QPushButton *>(name); }
    void click(const char *name)
    {
        QPushButton *b = button(name);
        // The button takes the focus, as it does when clicked or tabbed to.
        b->setFocus();
        QVERIFY(b->hasFocus());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Puts the editor's cursor at `pos`, selecting from `anchor` when given.
    void placeCursor(int pos, int anchor = -1)
    {
        QTextCursor c(editor->document());
        if (anchor >= 0)
            c.setPosition(anchor);
        c.setPosition(pos, anchor >= 0 ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        editor->setTextCursor(c);
    }

    std::unique_ptr<sim::Bus> bus;
    pcf8574 wire;
    lcd1602 lcd;
    std::unique_ptr<LCD1602Dialog> dialog;
    QTextEdit *editor = nullptr;
    QLabel *mirror = nullptr;

private:
    static std::unique_ptr<sim::Bus> build(int failure, sim::RomCode rom, const sim::Backpack &board)
    {
        sim::BusBuilder builder;
        builder.line(LINE).display(LINE, ADDRESS, {}, rom, board);
        if (failure)
            builder.failTransfers(LINE, failure);
        return builder.build();
    }

    size_t from = 0;
};

#endif
