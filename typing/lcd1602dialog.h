// SPDX-License-Identifier: MIT
#ifndef LCD1602DIALOG_H
#define LCD1602DIALOG_H

#include "lcd/hd44780.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

class lcd1602;

namespace Ui {
class LCD1602Dialog;
}

// The typing window: what is typed into the editor is mirrored, upper-cased,
// into the label and onto the display, two lines around the editor's cursor.
// The display driver is used, not owned; without one only the label mirrors.
class LCD1602Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit LCD1602Dialog(QWidget *parent = nullptr);
    ~LCD1602Dialog();

    void SetLCD(lcd1602 *l);
    // The display controller's character ROM, A00 unless set otherwise.
    void SetCharacterRom(hd44780::RomCode r);
    // Shows s in the label and writes it to the display, one cell per
    // character in the character set of the display's ROM (charactermap.h):
    // the part before the first "\n" to row 0, the part after it to row 1.
    void Print(QString s);
    // Places the display's cursor at row * 64 + pos, a column past the
    // row's 40 cells on its last cell: pos 45 on row 0 is 0x27, not an
    // address of no cell or of row 1.
    void SetCursor(int row, int pos);
    // The module's own buttons, as the MCP23017 plate's (lcd/expanders.h:
    // mcp23017::SELECT to LEFT, the bits of those pressed, or a negative
    // errno when the read failed), read every BUTTON_POLL_MS: a button
    // pressed acts once as the window's, Select as Home, Left and Right as
    // theirs, Down as Clear.
    void SetButtons(std::function<int()> read);
    static constexpr int BUTTON_POLL_MS = 50;

private slots:
    void HomeClicked();
    void ClearClicked();
    void shiftLeft();
    void shiftRight();
    void textEditChanged();
    void pollButtons();

private:
    void keepCursorLineLayout();

    Ui::LCD1602Dialog *ui;
    lcd1602 *lcd;
    hd44780::RomCode rom = hd44780::RomCode::A00;
    int cursorLine = -1;        // the number of the block whose layout is kept
    std::function<int()> readButtons;
    QTimer buttonPoll;
    int buttonsHeld = 0;        // the buttons pressed at the last poll
};

#endif
