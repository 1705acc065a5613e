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

void InstructionLog::setMaximumLines(int maximum)
{
    setMaximumBlockCount(maximum);
}

std::uint64_t InstructionLog::droppedLines() const
{
    const int kept = document()->isEmpty() ? 0 : blockCount();
    return lines - std::uint64_t(kept);
}

void InstructionLog::add(const std::vector<sim::Hd44780::Operation> &operations, std::uint64_t missed)
{
    lines += missed;
    if (operations.empty())
        return;
    // Stays at the newest line unless the user has scrolled back.
    QScrollBar *bar = verticalScrollBar();
    bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const sim::Hd44780::Operation &op : operations)
        append(cursor, decoder.decode(op));
    lines += operations.size();
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void InstructionLog::append(QTextCursor &cursor, const InstructionDecoder::Entry &entry)
{
    QTextCharFormat format;
    if (entry.early || entry.rushed) {
        format.setForeground(QColor(0xc0, 0x10, 0x10));
        format.setFontWeight(QFont::Bold);
    }
    if (!cursor.atStart())
        cursor.insertBlock();
    cursor.insertText(InstructionDecoder::line(entry), format);
}
