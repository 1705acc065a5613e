// SPDX-License-Identifier: MIT
#ifndef I2CSETUP_H
#define I2CSETUP_H

#include "lcd/modules.h"

#include <QDialog>

namespace Ui {
class I2CSetup;
}

// The modal dialog in which the user picks the bus line and then, after a
// probe of the PCF8574 addresses 0x20 to 0x27 on it (or of the range that
// setAddressRange gives), the display's address.
// The first Select probes the chosen line, the second confirms; Back returns
// to the choice of line. Whether the choice was confirmed is told by
// getState alone: the confirming Select closes the dialog, which QDialog
// counts as a rejection.
class I2CSetup : public QDialog
{
    Q_OBJECT

public:
    explicit I2CSetup(QWidget *parent = nullptr);
    ~I2CSetup();

    // The dialog's state, as getState gives it.
    enum State {
        CHOOSING = 11,      // nothing is confirmed (yet)
        CONFIRMED = 22,     // the choice of line and device is confirmed
    };

    // CHOOSING while nothing is confirmed, CONFIRMED once the choice is.
    int getState() const;
    // The values of the selected entries; -1 for a placeholder or when the
    // list has no selected entry.
    int getI2CLine() const;
    int getDevAddress() const;

    // The addresses that the probe tries, in ascending order, first and last
    // included: 0x20 to 0x27 (the PCF8574's) unless set otherwise, as for a
    // PCF8574A's 0x38 to 0x3F. Takes effect at the next probe.
    void setAddressRange(int first, int last);
    // The family of the module looked for, a PCF8574 backpack unless set
    // otherwise: a native controller, which cannot be read, is probed with
    // a write of no data instead of a read. Takes effect at the next probe.
    void setModule(lcd::Module kind);

private slots:
    // The Select button's slot; the name is kept on purpose.
    void quit();
    void back();

private:
    void listBusLines();
    void probe(int line);
    void noBusLine();
    void nothingFound();
    void openFailed(const char *path, int error);

    Ui::I2CSetup *ui;
    int state;
    int firstAddress;
    int lastAddress;
    lcd::Module module = lcd::Module::Pcf8574;
};

#endif
