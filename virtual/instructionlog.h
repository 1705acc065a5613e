// SPDX-License-Identifier: MIT
#ifndef INSTRUCTIONLOG_H
#define INSTRUCTIONLOG_H

#include "logfeed.h"

#include "sim/hd44780model.h"

#include <QPlainTextEdit>

#include <vector>

// The log of the decoded instructions and read cycles, one line each with
// its time on the bus; an operation that reached the controller while it
// was still busy, or strobed faster than its interface allows, is marked
// and shown in bold red. Messages to an address where nothing answered
// have their lines too. Keeps the latest lines only and counts the earlier
// ones it dropped. Shows the newest line, whatever its size, unless the
// user has scrolled back.
class InstructionLog : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int MAX_LINES = 2000;

    explicit InstructionLog(QWidget *parent = nullptr);

    // Appends the lines, which follow those already logged; `missed`
    // earlier ones happened but are no longer known and count as dropped.
    void add(const std::vector<LogEntry> &entries, std::uint64_t missed = 0);
    // The same for operations of the module alone.
    void add(const std::vector<sim::Hd44780::Operation> &operations, std::uint64_t missed = 0);
    // Characters are named as this ROM shows them (A00 until set).
    void setCharacterRom(sim::RomCode rom);
    // Keeps at least the latest `lines` and at most half as many again.
    void setMaximumLines(int lines);
    // Lines logged, or missed, that the view no longer holds.
    std::uint64_t droppedLines() const;

private:
    void append(QTextCursor &cursor, const LogEntry &entry);
    void trim(QTextCursor &cursor);

    std::uint64_t lines = 0;
    int maximumLines = MAX_LINES;
    sim::RomCode rom = sim::RomCode::A00;
    bool following = true;      // the view stays at the newest line
};

#endif
