// SPDX-License-Identifier: MIT
#include "startup.h"

#include "commandline.h"
#include "i2c/i2cbus.h"
#include "i2csetup.h"
#include "lcd/expanders.h"
#include "lcd/hd44780.h"
#include "lcd/hex.h"
#include "lcd/lcd1602.h"
#include "lcd/modules.h"
#include "lcd1602dialog.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace startup {

namespace {

// Whether the window drives a module, and which, is otherwise seen only on
// the glass: the window's tool tip and one line on standard error say it.
void tellTarget(LCD1602Dialog &window, int line, int address)
{
    const std::string target = line >= 0
        ? "typing onto 0x" + lcd::hex(unsigned(address)) + " on " + i2cbus::devicePath(line)
        : std::string("no display in use: what is typed is mirrored into the window's label only");
    window.setToolTip(QString::fromStdString(target));
    fprintf(stderr, "lcd1602-typing: %s\n", target.c_str());
}

}  // namespace

int run(QApplication &app, const CommandLine &options)
{
    int i2cline = -1;
    int i2cdevaddress = -1;
    lcd1602 *lcd = nullptr;
    // The module's backpack or interface: on a PCF8574 backpack the
    // expander handle (pcf8574) in its wiring.
    lcd::Transport *wire = nullptr;

    I2CSetup setup;
    setup.setAddressRange(options.firstAddress(), options.lastAddress());
    setup.setModule(options.module());
    setup.exec();
    if (setup.getState() == I2CSetup::CONFIRMED) {
        i2cline = setup.getI2CLine();
        i2cdevaddress = setup.getDevAddress();
        if (i2cline >= 0 && i2cdevaddress >= 0)
            wire = lcd::openModule(options.module(), i2cline, i2cdevaddress, options.wiring(), options.ledAddress())
                       .release();
        if (wire && wire->connected()) {
            lcd = new lcd1602(wire);
        } else {
            delete wire;
            wire = nullptr;
        }
    }
    setup.accept();

    LCD1602Dialog w;
    w.SetCharacterRom(options.rom());
    if (lcd) {
        bringUp(*lcd);
        w.SetLCD(lcd);
        // The plate's buttons act as the window's.
        auto *plate = dynamic_cast<lcd::Mcp23017Transport *>(wire);
        if (plate && plate->plate())
            w.SetButtons([plate] { return plate->buttons(); });
    }
    tellTarget(w, lcd ? i2cline : -1, i2cdevaddress);

    w.show();
    int err = app.exec();

    if (lcd) {
        delete lcd;
        delete wire;
    }
    return err;
}

void bringUp(lcd1602 &lcd)
{
    switchOn(lcd);
    // Splash "RDY" in the middle of row 0; the blinking cursor follows it.
    lcd.ddramaddress(6);
    lcd.data4('R');
    lcd.data4('D');
    lcd.data4('Y');
}

void switchOn(lcd1602 &lcd)
{
    lcd.init();
    lcd.displaycontrol(hd44780::DISPLAY_ON, hd44780::CURSOR_ON, hd44780::BLINK_ON);
}

}  // namespace startup
