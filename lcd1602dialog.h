/*
 * Declares a QDialog subclass that adds nothing but its constructor.
 */
#ifndef LCD1602DIALOG_H
#define LCD1602DIALOG_H

#include <QDialog>

class LCD1602Dialog : public QDialog
{
    Q_OBJECT
public:
    explicit LCD1602Dialog(QWidget *parent = nullptr);
};

#endif
