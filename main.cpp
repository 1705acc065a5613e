// SPDX-License-Identifier: MIT
#include "commandline.h"
#include "i2c/pcf8574.h"
#include "i2csetup.h"
#include "lcd/hd44780.h"
#include "lcd/lcd1602.h"
#include "lcd1602dialog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    int i2cline = -1;
    int i2cdevaddress = -1;
    lcd1602 *lcd = nullptr;
    pcf8574 *wire = nullptr;

    // Help, version, a bad command line and a missing display server end
    // the program here, before Qt needs a display.
    const CommandLine options(argc, argv);
    if (options.outcome() != CommandLine::Run)
        return options.finish();

    QApplication a(argc, argv);

    I2CSetup setup;
    setup.setAddressRange(options.firstAddress(), options.lastAddress());
    setup.exec();
    if (setup.getState() == I2CSetup::CONFIRMED) {
        i2cline = setup.getI2CLine();
        i2cdevaddress = setup.getDevAddress();
        if (i2cline >= 0 && i2cdevaddress >= 0)
            wire = new pcf8574(i2cline, i2cdevaddress);
        if (wire && wire->get_isconnected()) {
            lcd = new lcd1602(wire);
        } else {
            delete wire;
            wire = nullptr;
        }
    }
    setup.accept();

    LCD1602Dialog w;
    if (lcd) {
        lcd->init();
        lcd->displaycontrol(hd44780::DISPLAY_ON, hd44780::CURSOR_ON, hd44780::BLINK_ON);
        // Splash "RDY" in the middle of row 0; the blinking cursor follows it.
        lcd->ddramaddress(6);
        lcd->data4('R');
        lcd->data4('D');
        lcd->data4('Y');
        w.SetLCD(lcd);
    }

    w.show();
    int err = a.exec();

    if (lcd) {
        delete lcd;
        delete wire;
    }
    return err;
}
