// SPDX-License-Identifier: MIT
#include "i2csetup.h"
#include "ui_i2csetup.h"

#include <QListWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

namespace {

const char classDir[] = "/sys/class/i2c-dev/";

// The line number of a class entry named i2c-N, or -1 for any other name.
int lineNumber(const char *entry)
{
    if (strncmp(entry, "i2c-", 4) != 0)
        return -1;
    const char *digits = entry + 4;
    if (*digits == '\0' || strspn(digits, "0123456789") != strlen(digits))
        return -1;
    bool ok = false;
    const int number = QByteArray(digits).toInt(&ok);
    return ok ? number : -1;
}

// The first line of a bus line's name file, at most 255 bytes; false when
// the file cannot be opened.
bool readName(const QByteArray &path, QString *name)
{
    FILE *file = fopen(path.constData(), "r");
    if (!file)
        return false;
    char buffer[256] = "";
    if (!fgets(buffer, sizeof buffer, file))
        buffer[0] = '\0';
    fclose(file);
    buffer[strcspn(buffer, "\n")] = '\0';
    *name = QString::fromUtf8(buffer);
    return true;
}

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
    : QDialog(parent), ui(new Ui::I2CSetup), state(0), firstAddress(0x20), lastAddress(0x27)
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

    listBusLines();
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

// The lines stand in the order in which the directory yields them.
void I2CSetup::listBusLines()
{
    DIR *dir = opendir(classDir);
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir)) {
        const int number = lineNumber(entry->d_name);
        if (number < 0)
            continue;
        QString name;
        if (!readName(QByteArray(classDir) + entry->d_name + "/name", &name))
            continue;
        // The name comes from the kernel's adapter driver: it goes in as
        // text, never as a format.
        ui->LineList->addItem(QLatin1Char(' ') + QString::number(number) + QLatin1String(": ") + name);
    }
    closedir(dir);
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

// Lists every PCF8574 address that acknowledges a Receive Byte, whatever
// byte it reads: an expander whose pins are all low reads 0x00.
void I2CSetup::probe(int line)
{
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%d", line);
    const int file = ::open(path, O_RDWR);
    if (file < 0) {
        openFailed(path, errno);
        return;
    }

    for (int address = firstAddress; address <= lastAddress; ++address) {
        // The forcing variant selects the address even when a kernel driver
        // has bound a device there.
        if (ioctl(file, I2C_SLAVE_FORCE, address) != 0)
            continue;
        if (i2c_smbus_read_byte(file) < 0)
            continue;
        ui->DevList->addItem(QString::asprintf("%d: Device at 0x%x", address, address));
    }

    ::close(file);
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
