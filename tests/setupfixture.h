// SPDX-License-Identifier: MIT
#ifndef SETUPFIXTURE_H
#define SETUPFIXTURE_H

// Reaching into the selection dialog's lists as a user sees them.

#include "i2csetup.h"

#include <QtTest>
#include <QListWidget>

namespace {

const QString linePlaceholder = QStringLiteral("-1: -- No I2C Line --");
const QString devicePlaceholder = QStringLiteral("-1: -- No LCD device --");

QListWidget *list(I2CSetup &dialog, const char *name)
{
    return dialog.findChild<QListWidget *>(QLatin1String(name));
}

QStringList texts(const QListWidget *l)
{
    QStringList out;
    for (int row = 0; row < l->count(); ++row)
        out << l->item(row)->text();
    return out;
}

// Selects the entry of bus line `number` in LineList.
void chooseLine(I2CSetup &dialog, int number)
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

}  // namespace

#endif
