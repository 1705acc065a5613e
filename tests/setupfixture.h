// SPDX-License-Identifier: MIT
#ifndef SETUPFIXTURE_H
#define SETUPFIXTURE_H

// Reaching into the selection dialog's lists as a user sees them, and
// the device files it opened.

#include "i2csetup.h"

#include "sim/bus.h"

#include <QtTest>
#include <QListWidget>
#include <QPushButton>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString linePlaceholder = QStringLiteral("-1: -- No I2C Line --");
const QString devicePlaceholder = QStringLiteral("-1: -- No LCD device --");

inline QListWidget *list(I2CSetup &dialog, const char *name)
{
    return dialog.findChild<QListWidget *>(QLatin1String(name));
}

inline QStringList texts(const QListWidget *l)
{
    QStringList out;
    for (int row = 0; row < l->count(); ++row)
        out << l->item(row)->text();
    return out;
}

inline QStringList selectedTexts(const QListWidget *l)
{
    QStringList out;
    for (const QListWidgetItem *item : l->selectedItems())
        out << item->text();
    return out;
}

// The times the dialog opened a line's device file. Opens are reported by
// umockdev's worker after the fact; one round trip on a descriptor of our
// own, opened after the dialog's, makes sure every earlier open is counted.
inline int openedByDialog(const sim::Bus &bus, int line)
{
    const int fd = open(("/dev/i2c-" + std::to_string(line)).c_str(), O_RDWR);
    if (fd < 0)
        return -1;
    ioctl(fd, I2C_SLAVE_FORCE, 0x50);
    close(fd);
    return bus.opens(line) - 1;
}

inline QPushButton *button(I2CSetup &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QLatin1String(name));
}

// Selects the entry of bus line `number` in LineList.
inline void chooseLine(I2CSetup &dialog, int number)
{
    QListWidget *lines = list(dialog, "LineList");
    const QString prefix = QStringLiteral(" %1:").arg(number);
    for (int row = 0; row < lines->count(); ++row) {
        if (lines->item(row)->text().startsWith(prefix)) {
            lines->setCurrentRow(row);
            return;
        }
    }
    QFAIL(qPrintable("no entry for line " + QString::number(number)));
}


inline void chooseDevice(I2CSetup &dialog, const QString &text)
{
    QListWidget *devices = list(dialog, "DevList");
    const QList<QListWidgetItem *> found = devices->findItems(text, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    devices->setCurrentItem(found.first());
}

}  // namespace

#endif
