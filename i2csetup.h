/*
 * Declares a Qt dialog; its Q_OBJECT macro needs moc run on this header.
 */
#ifndef I2CSETUP_H
#define I2CSETUP_H

#include <QDialog>

class I2CSetup : public QDialog
{
    Q_OBJECT
public:
    explicit I2CSetup(QWidget *parent = nullptr);
};

#endif
