// SPDX-License-Identifier: MIT
#ifndef WINDOWRIG_H
#define WINDOWRIG_H

// The virtual display's window on a simulated bus with the display driver
// on it, for the tests of what the window draws and logs; and the readers
// of what it shows.
#include "i2c/pcf8574.h"
#include "instructionlog.h"
#include "lcd/lcd1602.h"
#include "lcdframe.h"
#include "sim/bus.h"
#include "virtualdisplay.h"

#include <QtTest>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

namespace {

constexpr int LINE = 1;
constexpr int ADDRESS = 0x27;

// The codes of a row of the glass.
inline QByteArray rowCodes(const LcdFrame &frame, int row)
{
    QByteArray codes;
    for (int column = 0; column < frame.columns(); ++column)
        codes += char(frame.code(row, column));
    return codes;
}

// The log's lines without their times.
inline QStringList logLines(const InstructionLog *log)
{
    QStringList lines;
    const QRegularExpression time("^ *\\d+\\.\\d{6} s  ");
    for (QString line : log->toPlainText().split('\n', Qt::SkipEmptyParts))
        lines << line.remove(time);
    return lines;
}

}  // namespace

// A test class's rig: start() before each test function, stop() after it.
class WindowRig
{
protected:
    // A bus with the module at line 1, 0x27, the window and the driver on it.
    void start()
    {
        bus = sim::BusBuilder().line(LINE, "Virtual I2C adapter").display(LINE, ADDRESS).build();
        window = std::make_unique<VirtualDisplay>(bus.get(), LINE, ADDRESS);
        wire = std::make_unique<pcf8574>(LINE, ADDRESS);
        lcd = std::make_unique<lcd1602>(wire.get());
    }

    void stop()
    {
        lcd.reset();
        wire.reset();
        window.reset();
        bus.reset();
    }

    // A bus with the display module built as `builder` says it, the window and the driver on it.
    void rebuild(sim::BusBuilder &builder)
    {
        stop();
        bus = builder.build();
        window = std::make_unique<VirtualDisplay>(bus.get(), LINE, ADDRESS);
        wire = std::make_unique<pcf8574>(LINE, ADDRESS);
        lcd = std::make_unique<lcd1602>(wire.get());
    }

    // A byte read from the controller through the expander, two strobes in 4-bit mode.
    int readByte(bool rs)
    {
        // R/W high, DB4 to DB7 released, the backlight on; E high to read.
        const uint8_t pins = uint8_t(0xF0 | 0x08 | 0x02 | (rs ? 0x01 : 0));
        int byte = 0;
        for (int shift : {0, 4}) {
            wire->write(pins);
            wire->write(pins | 0x04);
            byte |= (wire->read() & 0xF0) >> shift;
            wire->write(pins);
        }
        // A read of the RAM moves the address counter, which takes the
        // controller as long as a character: a driver waits for it.
        if (rs)
            hd44780::delay(50);
        return byte;
    }

    // Runs a script on the driver: "init print:AB|CD at:0x45 dl dr cl cr home clear on:7 data:0x41".
    void play(const QString &script)
    {
        for (const QString &step : script.split(' ', Qt::SkipEmptyParts)) {
            QString verb = step.section(':', 0, 0);
            QString arg = step.section(':', 1);
            if (verb == "init") {
                lcd->init();
                lcd->displaycontrol(0x04, 0, 0);
            } else if (verb == "print") {
                lcd->print(arg.replace('|', '\n').toStdString());
            } else if (verb == "at") {
                lcd->ddramaddress(arg.toInt(nullptr, 16));
            } else if (verb == "data") {
                lcd->data4(uint8_t(arg.toInt(nullptr, 16)));
            } else if (verb == "on") {
                // Display control flags: 4 display, 2 cursor, 1 blink.
                int flags = arg.toInt();
                lcd->displaycontrol(flags & 4, flags & 2, flags & 1);
            } else if (verb == "dl" || verb == "dr" || verb == "cl" || verb == "cr") {
                lcd->shift(verb[0] == 'd' ? 0x08 : 0, verb[1] == 'r' ? 0x04 : 0);
            } else if (verb == "home") {
                lcd->returnhome();
            } else if (verb == "clear") {
                lcd->clear();
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
        }
    }

    std::unique_ptr<sim::Bus> bus;
    std::unique_ptr<pcf8574> wire;
    std::unique_ptr<lcd1602> lcd;
    std::unique_ptr<VirtualDisplay> window;
};

#endif
