// SPDX-License-Identifier: MIT
#ifndef INSTRUCTIONLOG_H
#define INSTRUCTIONLOG_H

#include "instructiondecoder.h"

#include <QPlainTextEdit>

#include <vector>

// The log of the decoded instructions, one line each with its time on the
// bus; a transfer that reached the controller while it was still busy is
// marked and shown in bold red. Keeps the latest lines only.
class InstructionLog : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int MAX_LINES = 20000;

    explicit InstructionLog(QWidget *parent = nullptr);

    // Appends the operations of the list that are not logged yet; the list
    // is the controller's whole record, which only grows.
    void follow(const std::vector<sim::Hd44780::Operation> &operations);

private:
    void append(QTextCursor &cursor, const InstructionDecoder::Entry &entry);

    InstructionDecoder decoder;
    size_t logged = 0;
};

#endif
