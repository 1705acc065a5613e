// SPDX-License-Identifier: MIT
#include "lcd1602dialog.h"
#include "ui_lcd1602dialog.h"

#include "charactermap.h"
#include "lcd/expanders.h"
#include "lcd/hd44780.h"
#include "lcd/lcd1602.h"

#include <QApplication>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>

LCD1602Dialog::LCD1602Dialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::LCD1602Dialog)
{
    ui->setupUi(this);
    // The label mirrors the display's characters: what looks like markup
    // ("<b>", "&amp;") is shown as typed, not rendered.
    ui->LCDlabel->setTextFormat(Qt::PlainText);
    SetLCD(nullptr);

    connect(ui->ExitButton, SIGNAL(clicked()), qApp, SLOT(quit()));

    // Cursor up and down are not offered: the window always shows the two
    // lines around the editor's cursor.
    ui->UpButton->hide();
    ui->DownButton->hide();

    connect(ui->HomeButton, SIGNAL(clicked()), this, SLOT(HomeClicked()));
    connect(ui->ClearButton, SIGNAL(clicked()), this, SLOT(ClearClicked()));
    connect(ui->LeftButton, SIGNAL(clicked()), this, SLOT(shiftLeft()));
    // The form's object name, spelt so on purpose.
    connect(ui->RigthButton, SIGNAL(clicked()), this, SLOT(shiftRight()));
    connect(ui->textEdit, SIGNAL(cursorPositionChanged()), this, SLOT(textEditChanged()));
    connect(&buttonPoll, SIGNAL(timeout()), this, SLOT(pollButtons()));

    // The editor's caret does not blink: each blink repaints the caret's
    // line, and a line of a pasted megabyte would then be laid out again
    // twice a second, keeping a core busy while the window sits idle. The
    // display's own cursor blinks.
    QApplication::setCursorFlashTime(0);

    ui->textEdit->setFocus();
}

LCD1602Dialog::~LCD1602Dialog()
{
    delete ui;
}

void LCD1602Dialog::SetLCD(lcd1602 *l)
{
    lcd = l;
}

void LCD1602Dialog::SetCharacterRom(hd44780::RomCode r)
{
    rom = r;
}

void LCD1602Dialog::Print(QString s)
{
    ui->LCDlabel->setText(s);
    if (!lcd)
        return;
    // One cell per character, in the display's character set; the rows
    // stay apart at the first line break, where the driver splits them.
    const int newline = s.indexOf(QLatin1Char('\n'));
    QByteArray text = charactermap::cells(s.left(newline), rom);
    if (newline >= 0)
        text += '\n' + charactermap::cells(s.mid(newline + 1), rom);
    lcd->print(text.toStdString());
}

void LCD1602Dialog::SetCursor(int row, int pos)
{
    // The row shows at most its 40 cells, and the window cuts each line to
    // them: the cursor of a longer line stays on the row's last cell.
    if (lcd)
        lcd->ddramaddress(std::min(pos, hd44780::ROW_CELLS - 1) + row * hd44780::LINE2_ADDRESS);
}

void LCD1602Dialog::SetButtons(std::function<int()> read)
{
    readButtons = std::move(read);
    buttonsHeld = 0;
    if (readButtons)
        buttonPoll.start(BUTTON_POLL_MS);
    else
        buttonPoll.stop();
}

// A button acts when it goes down, once however long it is held. A read
// that fails changes nothing: the display's own transfers bring the module
// back.
void LCD1602Dialog::pollButtons()
{
    const int pressed = readButtons ? readButtons() : 0;
    if (pressed < 0)
        return;
    const int down = pressed & ~buttonsHeld;
    buttonsHeld = pressed;
    if (down & mcp23017::SELECT)
        HomeClicked();
    if (down & mcp23017::LEFT)
        shiftLeft();
    if (down & mcp23017::RIGHT)
        shiftRight();
    if (down & mcp23017::DOWN)
        ClearClicked();
}

// Each button gives the keyboard focus back to the editor, so that typing
// goes on without a click into it.

void LCD1602Dialog::HomeClicked()
{
    if (lcd)
        lcd->returnhome();
    ui->textEdit->setFocus();
}

void LCD1602Dialog::ClearClicked()
{
    // Clearing the editor moves its cursor, which mirrors the empty text first.
    ui->textEdit->clear();
    if (lcd)
        lcd->clear();
    ui->textEdit->setFocus();
}

void LCD1602Dialog::shiftLeft()
{
    if (lcd)
        lcd->shift(hd44780::SHIFT_DISPLAY, 0);
    ui->textEdit->setFocus();
}

void LCD1602Dialog::shiftRight()
{
    if (lcd)
        lcd->shift(hd44780::SHIFT_DISPLAY, hd44780::SHIFT_RIGHT);
    ui->textEdit->setFocus();
}

// The line of the editor's cursor keeps its layout once drawn: the editor
// would otherwise lay it out anew for each use (placing the caret after a
// keystroke, drawing the caret and the text), which on a line of a megabyte
// is a tenth of a second each. The line that the cursor left gives its
// layout up again.
void LCD1602Dialog::keepCursorLineLayout()
{
    const QTextBlock block = ui->textEdit->textCursor().block();
    // By number: an edit may have removed the block itself.
    const QTextBlock left = ui->textEdit->document()->findBlockByNumber(cursorLine);
    if (left.isValid() && left != block && left.layout())
        left.layout()->setCacheEnabled(false);
    if (block.layout())
        block.layout()->setCacheEnabled(true);
    cursorLine = block.blockNumber();
}

// Mirrors the editor onto the display: the cursor's line and its neighbour,
// each cut to a display row of 40 cells, upper-cased, with the display's
// cursor on the cell of the character at the editor's cursor.
void LCD1602Dialog::textEditChanged()
{
    keepCursorLineLayout();
    const int pos = ui->textEdit->textCursor().position();
    int row = 0;

    const QString curtext = ui->textEdit->toPlainText();
    const QStringList lines = curtext.split("\n", Qt::KeepEmptyParts, Qt::CaseSensitive);

    // Find the line whose end, counting its line break, reaches the cursor.
    // A cursor at the very start of a line stops the scan on the line before.
    bool posnotreached = true;
    int i = 0;
    int counter = 0;
    while (posnotreached && i < lines.size()) {
        counter += lines.at(i).length() + 1;
        ++i;
        if (counter >= pos)
            posnotreached = false;
    }

    const QString &scanline = lines.at(i - 1);
    int posinrow;
    if (i <= 1)
        posinrow = pos;
    else
        posinrow = scanline.length() + 1 - (counter - pos);

    const int nextline = i;
    QString lcdtext = charactermap::leftCells(scanline, hd44780::ROW_CELLS);

    if (nextline < lines.size()) {
        lcdtext += "\n" + charactermap::leftCells(lines.at(nextline), hd44780::ROW_CELLS);
        if (posinrow == scanline.length() + 1) {
            // The cursor stands at the start of the following line.
            row = 1;
            posinrow = 0;
        }
    } else if (i > 1) {
        // The last line goes to row 1 under the line before it.
        lcdtext = charactermap::leftCells(lines.at(i - 2), hd44780::ROW_CELLS) + "\n" + lcdtext;
        row = 1;
    }

    Print(lcdtext.toUpper());
    // The display's cursor goes as many cells into its row as the text
    // before the editor's cursor takes there, upper-cased: the editor's
    // column for ASCII text. At the start of the line after the scan line
    // (row 1, column 0) no text stands before it.
    SetCursor(row, charactermap::cellCount(scanline.left(posinrow).toUpper()));
}
