#include "i2csetup.h"

I2CSetup::I2CSetup(QWidget *parent) : QDialog(parent)
{
}
