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

    // The view follows the newest line, as a terminal does, until the user
    // scrolls back, and again once the user is back at the end. Only the
    // user's own scrolling (the wheel, the keys, the scroll bar; each an
    // action of the bar, its new position already set) decides: while the
    // view lays itself out again the range may pass through values that
    // say nothing of where the user looks. Whatever changes the range (new
    // lines, a resize that brings the horizontal scroll bar or takes it
    // away, a lower window) keeps a following view at its end.
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::actionTriggered, this,
            [this, bar](int) { following = bar->sliderPosition() >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (following)
            bar->setValue(maximum);
    });
}

// Applies to lines added from now on; those already in the view keep their text.
void InstructionLog::setCharacterRom(sim::RomCode code)
{
    rom = code;
}

// The view is not cut here but at the next add() that brings operations.
void InstructionLog::setMaximumLines(int maximum)
{
    maximumLines = maximum;
}

std::uint64_t InstructionLog::droppedLines() const
{
    // An empty document still has one block, which must not count as a line.
    const int kept = document()->isEmpty() ? 0 : blockCount();
    return lines - std::uint64_t(kept);
}

// Drops the oldest lines once there are half as many again as are kept, a
// batch at a time: cheaper than one line per line added.
void InstructionLog::trim(QTextCursor &cursor)
{
    if (blockCount() <= maximumLines + maximumLines / 2)
        return;
    // Selects from the start to the first block to keep. With a maximum of 2000, trimming starts
    // at 3001 lines: blocks 0 to 1000 go and 2000 stay.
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
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const LogEntry &entry : entries)
        append(cursor, entry);
    lines += entries.size();
    trim(cursor);
    cursor.endEditBlock();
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
