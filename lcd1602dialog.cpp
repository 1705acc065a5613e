/*
 * Hands the parent to QDialog and sets up nothing more.
 */
#include "lcd1602dialog.h"

LCD1602Dialog::LCD1602Dialog(QWidget *parent) : QDialog(parent)
{
}
