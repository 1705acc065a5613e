// SPDX-License-Identifier: MIT
#include "virtualdisplay.h"

#include "backpackoptions.h"
#include "displayreport.h"
#include "buswatch.h"
#include "instructionlog.h"
#include "lcdwidget.h"
#include "operationtext.h"

#include "sim/bus.h"
#include "lcd/hex.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// What the status line tells, as the module holds it.
struct Modes {
    // refresh() fills this struct from a braced list by position, so a field added or moved here
    // needs the same change there; two swapped ints would still compile and show the wrong
    // numbers.
    bool backlight = false;
    int colour = -1;
    bool displayOn = false, cursorOn = false, blinkOn = false;
    int shift = 0;
    int busyViolations = 0;
    int strobeViolations = 0;
    int setupViolations = 0;
    int pinConflicts = 0;
};

// Beside and below the glass: 760 x 560 for a 16x2 glass.
const QSize LOG_ROOM(22, 266);

}  // namespace

// The bus is kept as a plain pointer that the window doesn't own, and it is dereferenced for the
// feed, so it must not be null. The widgets are created without a parent; adding them to the
// layout makes them children of this window, which then deletes them.
VirtualDisplay::VirtualDisplay(sim::Bus *bus, int line, int address, QWidget *parent)
    : QWidget(parent),
      bus(bus),
      line(line),
      address(address),
      lcdWidget(new LcdWidget),
      statusLabel(new QLabel),
      backpackLabel(new QLabel),
      logNoteLabel(new QLabel),
      logView(new InstructionLog),
      watch(new BusWatch(bus, this)),
      feed(*bus, line)
{
    setWindowTitle(tr("Virtual LCD1602 on i2c-%1 at 0x%2").arg(line).arg(QString::fromStdString(lcd::hex(address))));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lcdWidget);
    layout->addWidget(statusLabel);
    layout->addWidget(backpackLabel);
    layout->addWidget(logNoteLabel);
    // The stretch of 1 gives the log the extra height when the window grows.
    layout->addWidget(logView, 1);
    logNoteLabel->hide();

    sim::RomCode rom = sim::RomCode::A00;
    QString description;
    std::vector<std::string> buttonNames;
    // The callback only copies what is needed into locals; the widgets are filled from those
    // afterwards.
    bus->inspectModule(line, address, [&](const sim::DisplayModule &module) {
        rom = module.controller().romCode();
        buttonNames = module.buttonNames();
        // The backpack is tried first, so a module of that type gets its backpack's description
        // even if it also reports a wiring.
        if (const auto *board = dynamic_cast<const sim::Lcd1602Module *>(&module))
            description = tr("Backpack %1").arg(backpackDescription(board->backpack()));
        else if (!module.wiring().empty())
            description = tr("Module %1, wiring %2").arg(QLatin1String(module.family()), QString::fromStdString(module.wiring()));
        else
            description = tr("Module %1").arg(QLatin1String(module.family()));
    });
    logView->setCharacterRom(rom);
    backpackLabel->setText(description);
    if (!buttonNames.empty()) {
        auto *row = new QHBoxLayout;
        for (std::size_t b = 0; b < buttonNames.size(); ++b) {
            auto *button = new QPushButton(QString::fromStdString(buttonNames[b]));
            button->setObjectName(QStringLiteral("button_") + QString::fromStdString(buttonNames[b]));
            const int index = int(b);
            // The index is captured by value because each button needs its own number. Inside the
            // lambda, `this->` is needed to reach the members, since the constructor's parameters
            // have the same names and aren't captured.
            connect(button, &QPushButton::pressed, this, [this, index] { this->bus->pressButton(this->line, this->address, index, true); });
            connect(button, &QPushButton::released, this, [this, index] { this->bus->pressButton(this->line, this->address, index, false); });
            row->addWidget(button);
            buttonViews << button;
        }
        // Index 1 puts the buttons between the glass and the status line.
        layout->insertLayout(1, row);
    }
    // This first refresh also arms the watch, through the rearm() at its start.
    connect(watch, &BusWatch::changed, this, &VirtualDisplay::refresh);
    refresh();
    // The glass at its preferred size, with room for the status line and the log.
    resize(lcdWidget->sizeHint() + LOG_ROOM);
}

VirtualDisplay::~VirtualDisplay() = default;

void VirtualDisplay::refresh()
{
    // Rearmed first, so a transfer during the snapshot asks for a new one.
    watch->rearm();
    LcdFrame frame;
    Modes modes;
    std::vector<LogEntry> fresh;
    std::uint64_t missed = 0;
    // Glass, modes and new operations are taken in a single inspection, so that the three describe
    // the same state of the module.
    bus->inspectModule(line, address, [&](const sim::DisplayModule &module) {
        const auto &lcd = module.controller();
        frame = LcdFrame::capture(module);
        modes = {module.backlight(), module.backlightColour(), lcd.displayOn(), lcd.cursorOn(), lcd.blinkOn(), lcd.displayShift(),
                 lcd.busyViolations(), lcd.enableViolations(), lcd.setupViolations(), module.pinConflicts()};
        missed = feed.take(module, fresh);
    });
    lcdWidget->setFrame(frame);

    QString cursorText = modes.cursorOn && modes.blinkOn ? QStringLiteral("underline, blinking")
        : modes.cursorOn                                 ? QStringLiteral("underline")
        : modes.blinkOn                                  ? QStringLiteral("blinking")
                                                         : QStringLiteral("off");
    // The three texts replace %1 to %3 in one call; the two numbers then go to the lowest places
    // left, shift to %4 and busy violations to %5.
    QString status = tr("Backlight %1   Display %2   Cursor %3   Shift %4   Busy violations %5")
                         .arg(backlightText(modes.colour, modes.backlight), onOff(modes.displayOn), cursorText)
                         .arg(modes.shift)
                         .arg(modes.busyViolations);
    // This count and the two after it appear only when they aren't zero.
    if (modes.strobeViolations)
        status += tr("   Strobe violations %1").arg(modes.strobeViolations);
    if (modes.setupViolations)
        status += tr("   Set-up violations %1").arg(modes.setupViolations);
    if (modes.pinConflicts)
        status += tr("   Pin conflicts %1").arg(modes.pinConflicts);
    statusLabel->setText(status);

    logView->add(fresh, missed);
    // Read after add(), so that the count covers this batch too. Once shown, the note stays.
    if (std::uint64_t dropped = logView->droppedLines()) {
        logNoteLabel->setText(tr("%1 earlier lines dropped from the log").arg(dropped));
        logNoteLabel->show();
    }
    // Emitted last, so listeners find the glass, status line and log already updated.
    emit refreshed();
}

// The caller owns the window returned. A single address gives the display itself, with its own
// title; otherwise a plain window holds the displays.
std::unique_ptr<QWidget> lineWindow(sim::Bus *bus, int line, const std::vector<int> &addresses)
{
    if (addresses.size() == 1)
        return std::make_unique<VirtualDisplay>(bus, line, addresses.front());
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QObject::tr("Virtual I2C line i2c-%1").arg(line));
    auto *layout = new QVBoxLayout(window.get());
    QSize size(0, 0);
    for (int address : addresses) {
        auto *display = new VirtualDisplay(bus, line, address);
        layout->addWidget(display);
        // Widest width, summed heights: two displays of 760 x 560 give 760 x 1120. Each display
        // has already sized itself in its constructor.
        size = QSize(std::max(size.width(), display->width()), size.height() + display->height());
    }
    window->resize(size);
    return window;
}
