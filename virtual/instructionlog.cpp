// SPDX-License-Identifier: MIT
#include "instructionlog.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>

InstructionLog::InstructionLog(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setMaximumBlockCount(MAX_LINES);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setPlaceholderText(tr("The instructions that the display receives appear here."));
}

void InstructionLog::follow(const std::vector<sim::Hd44780::Operation> &operations)
{
    if (logged >= operations.size())
        return;
    // Stays at the newest line unless the user has scrolled back.
    QScrollBar *bar = verticalScrollBar();
    bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (; logged < operations.size(); ++logged)
        append(cursor, decoder.decode(operations[logged]));
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void InstructionLog::append(QTextCursor &cursor, const InstructionDecoder::Entry &entry)
{
    QString text = QStringLiteral("%1 s  %2").arg(entry.time / 1e9, 10, 'f', 6).arg(entry.text);
    QTextCharFormat format;
    if (entry.early) {
        text += tr("  <- sent while the controller was busy");
        format.setForeground(QColor(0xc0, 0x10, 0x10));
        format.setFontWeight(QFont::Bold);
    }
    if (!cursor.atStart())
        cursor.insertBlock();
    cursor.insertText(text, format);
}
