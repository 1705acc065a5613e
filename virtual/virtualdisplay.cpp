// SPDX-License-Identifier: MIT
#include "virtualdisplay.h"

#include "instructionlog.h"
#include "lcdwidget.h"

#include "sim/bus.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A burst of transfers is drawn once: at most one refresh per interval.
constexpr int REFRESH_MS = 20;

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

}  // namespace

VirtualDisplay::VirtualDisplay(sim::Bus *bus, int line, int address, QWidget *parent)
    : QWidget(parent),
      bus(bus),
      line(line),
      address(address),
      lcdWidget(new LcdWidget),
      statusLabel(new QLabel),
      logView(new InstructionLog),
      notified(std::make_shared<std::atomic_bool>(false))
{
    QString hexAddress = QString::number(address, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    setWindowTitle(tr("Virtual LCD1602 on i2c-%1 at 0x%2").arg(line).arg(hexAddress));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lcdWidget);
    layout->addWidget(statusLabel);
    layout->addWidget(logView, 1);
    resize(760, 560);

    refreshTimer.setSingleShot(true);
    refreshTimer.setInterval(REFRESH_MS);
    connect(&refreshTimer, &QTimer::timeout, this, &VirtualDisplay::refresh);

    // The listener runs on the bus's worker thread after every transfer:
    // it queues one notification at a time to this window's thread.
    QPointer<VirtualDisplay> window(this);
    std::shared_ptr<std::atomic_bool> flag = notified;
    bus->setListener([window, flag] {
        if (flag->exchange(true))
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [window] {
            if (window)
                window->busChanged();
        }, Qt::QueuedConnection);
    });
    refresh();
}

VirtualDisplay::~VirtualDisplay()
{
    bus->setListener(nullptr);
}

void VirtualDisplay::busChanged()
{
    if (!refreshTimer.isActive())
        refreshTimer.start();
}

void VirtualDisplay::refresh()
{
    // Cleared first, so a transfer during the snapshot queues a new one.
    notified->store(false);
    refreshTimer.stop();
    sim::Lcd1602Module module = bus->display(line, address);
    const sim::Hd44780 &lcd = module.controller();
    lcdWidget->setFrame(LcdFrame::capture(module));

    QString cursorText = lcd.cursorOn() && lcd.blinkOn() ? QStringLiteral("underline, blinking")
        : lcd.cursorOn()                             ? QStringLiteral("underline")
        : lcd.blinkOn()                              ? QStringLiteral("blinking")
                                                     : QStringLiteral("off");
    statusLabel->setText(tr("Backlight %1   Display %2   Cursor %3   Shift %4   Busy violations %5")
                             .arg(onOff(module.backlight()), onOff(lcd.displayOn()), cursorText)
                             .arg(lcd.displayShift())
                             .arg(lcd.busyViolations()));

    logView->follow(lcd.operations());
}
