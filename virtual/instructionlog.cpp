// SPDX-License-Identifier: MIT
#include "instructionlog.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

InstructionLog::InstructionLog(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setPlaceholderText(tr("The instructions that the display receives appear here."));
}

void InstructionLog::setCharacterRom(sim::RomCode code)
{
    rom = code;
}

void InstructionLog::setMaximumLines(int maximum)
{
    maximumLines = maximum;
}

std::uint64_t InstructionLog::droppedLines() const
{
    const int kept = document()->isEmpty() ? 0 : blockCount();
    return lines - std::uint64_t(kept);
}

// Drops the oldest lines once there are half as many again as are kept, a
// batch at a time: cheaper than one line per line added.
void InstructionLog::trim(QTextCursor &cursor)
{
    if (blockCount() <= maximumLines + maximumLines / 2)
        return;
    cursor.movePosition(QTextCursor::Start);
    cursor.setPosition(document()->findBlockByNumber(blockCount() - maximumLines).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.movePosition(QTextCursor::End);
}

void InstructionLog::add(const std::vector<sim::Hd44780::Operation> &operations, std::uint64_t missed)
{
    std::vector<LogEntry> entries;
    for (const sim::Hd44780::Operation &op : operations)
        entries.push_back(LogEntry::of(op, rom));
    add(entries, missed);
}

void InstructionLog::add(const std::vector<LogEntry> &entries, std::uint64_t missed)
{
    lines += missed;
    if (entries.empty())
        return;
    // Stays at the newest line unless the user has scrolled back.
    QScrollBar *bar = verticalScrollBar();
    bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const LogEntry &entry : entries)
        append(cursor, entry);
    lines += entries.size();
    trim(cursor);
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void InstructionLog::append(QTextCursor &cursor, const LogEntry &entry)
{
    QTextCharFormat format;
    if (entry.marked) {
        format.setForeground(QColor(0xc0, 0x10, 0x10));
        format.setFontWeight(QFont::Bold);
    }
    if (!cursor.atStart())
        cursor.insertBlock();
    cursor.insertText(entry.text, format);
}
