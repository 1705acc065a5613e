// SPDX-License-Identifier: MIT
#include "i2csetup.h"
#include "ui_i2csetup.h"

#include "i2c/i2cbus.h"
#include "i2c/pcf8574.h"
#include "lcd/hex.h"

#include <QListWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Every entry carries its value in front of the first colon.
int selectedValue(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return -1;
    return selected.first()->text().split(QLatin1Char(':'), Qt::KeepEmptyParts).first().toInt();
}

}  // namespace

I2CSetup::I2CSetup(QWidget *parent)
    : QDialog(parent), ui(new Ui::I2CSetup), state(0), firstAddress(PCF8574_FIRST), lastAddress(PCF8574_LAST)
{
    ui->setupUi(this);
    // An entry wider than the list (the reason a device file cannot be
    // opened) is shown whole, the list scrolling sideways to it.
    ui->DevList->setTextElideMode(Qt::ElideNone);
    ui->DevList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    connect(ui->SelectButton, SIGNAL(clicked()), this, SLOT(quit()));
    connect(ui->BackButton, SIGNAL(clicked()), this, SLOT(back()));

    state = CHOOSING;

    ui->LineList->setCurrentRow(0);
    ui->DevList->setCurrentRow(0);
    ui->DevList->hide();
    // Enter confirms from the lists too, so that the keyboard alone goes
    // through the dialog: Down and Enter pick a line, then a device.
    ui->SelectButton->setDefault(true);

    listBusLines();
    if (ui->LineList->count() == 1)
        noBusLine();
}

I2CSetup::~I2CSetup()
{
    delete ui;
}

int I2CSetup::getState() const
{
    return state;
}

int I2CSetup::getI2CLine() const
{
    return selectedValue(ui->LineList);
}

int I2CSetup::getDevAddress() const
{
    return selectedValue(ui->DevList);
}

void I2CSetup::setAddressRange(int first, int last)
{
    firstAddress = first;
    lastAddress = last;
}

void I2CSetup::setModule(lcd::Module kind)
{
    module = kind;
}

// The lines stand in the order in which the directory yields them.
void I2CSetup::listBusLines()
{
    for (const i2cbus::Line &line : i2cbus::lines()) {
        // The name comes from the kernel's adapter driver: it goes in as
        // text, never as a format.
        ui->LineList->addItem(QLatin1Char(' ') + QString::number(line.number) + QLatin1String(": ")
                              + QString::fromStdString(line.name));
    }
}

void I2CSetup::quit()
{
    const int line = getI2CLine();

    if (!ui->DevList->isHidden()) {
        state = CONFIRMED;
        close();
        return;
    }

    ui->DevList->show();
    ui->LineList->setDisabled(true);

    if (line >= 0)
        probe(line);
}

void I2CSetup::back()
{
    ui->DevList->hide();
    ui->DevList->clear();
    ui->DevList->addItem(tr("-1: -- No LCD device --"));
    ui->DevList->setCurrentRow(0);
    ui->LineList->setDisabled(false);
}

// Lists every address that acknowledges a Receive Byte, whatever byte it
// reads (an expander whose pins are all low reads 0x00), or for a native
// controller a Quick Write.
void I2CSetup::probe(int line)
{
    const int file = i2cbus::open(line);
    if (file < 0) {
        openFailed(i2cbus::devicePath(line).c_str(), errno);
        return;
    }

    for (int address = firstAddress; address <= lastAddress; ++address) {
        const bool answered =
            lcd::isNative(module) ? i2cbus::probeWrite(file, address) : i2cbus::probe(file, address);
        if (answered)
            ui->DevList->addItem(QString::asprintf("%d: Device at 0x%x", address, address));
    }
    if (ui->DevList->count() == 1)
        nothingFound();
    else
        ui->DevList->setFocus();    // Down and Enter pick the first device found

    ::close(file);
}

namespace {

QString address(int value)
{
    return QStringLiteral("0x") + QString::fromStdString(lcd::hex(unsigned(value)));
}

}  // namespace

// A backpack with the other chip answers at the other range, and nothing
// else would tell: the placeholder, whose text stays as it is, says in its
// tool tip which range was probed and how to probe the other.
void I2CSetup::nothingFound()
{
    QString tip = tr("No device answered at %1 to %2.").arg(address(firstAddress), address(lastAddress));
    if (module != lcd::Module::Pcf8574)
        tip += tr("\nA PCF8574 backpack answers at 0x20 to 0x27: start lcd1602-typing without --module.");
    else if (firstAddress == PCF8574A_FIRST && lastAddress == PCF8574A_LAST)
        tip += tr("\nA PCF8574 backpack answers at 0x20 to 0x27: start lcd1602-typing without --addresses,\n"
                  "or from its menu entry.");
    else if (firstAddress == PCF8574_FIRST && lastAddress == PCF8574_LAST)
        tip += tr("\nA PCF8574A backpack answers at 0x38 to 0x3F: start lcd1602-typing --addresses 0x38-0x3f,\n"
                  "or its menu entry's action \"PCF8574A backpack (0x38-0x3F)\".");
    else
        tip += tr("\nA PCF8574 backpack answers at 0x20 to 0x27 (lcd1602-typing without --addresses),\n"
                  "a PCF8574A backpack at 0x38 to 0x3F (lcd1602-typing --addresses 0x38-0x3f).");
    ui->DevList->item(0)->setToolTip(tip);
}

// A machine whose I2C is not enabled lists no line, and the dialog would
// show its placeholder alone: the placeholder's tool tip and one line on
// standard error, for a start from a terminal, say how to enable it and
// which program tells more without a window.
void I2CSetup::noBusLine()
{
    ui->LineList->item(0)->setToolTip(
        tr("No I2C bus line is listed in /sys/class/i2c-dev/.\n"
           "Enable I2C: on a Raspberry Pi with sudo raspi-config (Interface Options, I2C),\n"
           "or with dtparam=i2c_arm=on in /boot/firmware/config.txt and a reboot;\n"
           "then load the i2c-dev module: sudo modprobe i2c-dev.\n"
           "lcd1602-check, which needs no window, tells what it finds."));
    fputs("lcd1602-typing: no I2C bus line is listed: enable I2C (raspi-config, or dtparam=i2c_arm=on),"
          " load i2c-dev (sudo modprobe i2c-dev), then run lcd1602-check\n",
          stderr);
}

// No access or no node is the commonest set-up fault, and with no device
// listed nothing else would tell: say why in the list, as an entry whose
// value, -1, is no device, like the placeholder's, with the usual fix in its
// tool tip. The entry is scrolled into view.
void I2CSetup::openFailed(const char *path, int error)
{
    const QString text = QString::asprintf("-1: Couldn't open %s: ", path) + QString::fromLocal8Bit(strerror(error));
    QString fix;
    if (error == EACCES)
        fix = tr("The device file belongs to the group i2c: add yourself to it with\n"
                 "sudo usermod -aG i2c \"$USER\", then log out and in again.");
    else if (error == ENOENT)
        fix = tr("The device file appears once the i2c-dev module is loaded:\n"
                 "sudo modprobe i2c-dev (on a Raspberry Pi, enable I2C with raspi-config,\n"
                 "Interface Options).");
    auto *entry = new QListWidgetItem(text, ui->DevList);
    entry->setToolTip(fix.isEmpty() ? text : text + QLatin1Char('\n') + fix);
    ui->DevList->scrollToItem(entry);
}
