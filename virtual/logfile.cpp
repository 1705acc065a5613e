// SPDX-License-Identifier: MIT
#include "logfile.h"

#include "operationtext.h"

#include "sim/bus.h"

#include <cstdio>
#include <vector>

// Turns the operations of one display module into lines of text in a file, each call picking up
// where the last one stopped. The count of operations already taken carries that position from
// call to call. The first failed write or close is said on stderr, ends the log and makes the
// closing call return false.
LogFile::LogFile(const sim::Bus &bus, int line, int address) : bus(bus), line(line), address(address)
{
}

bool LogFile::open(const QString &path, QString *error)
{
    name = path;
    return file.open(path, OutputFile::Grow, error);
}

bool LogFile::finish()
{
    QString error;
    if (!file.finish(&error))
        fail(error);
    return !failed;
}

// Said once; the log then stops.
void LogFile::fail(const QString &error)
{
    fprintf(stderr, "lcd1602-virtual: cannot write the log %s: %s\n", qPrintable(name), qPrintable(error));
    failed = true;
    QString ignored;
    file.finish(&ignored);
}

void LogFile::follow()
{
    // main calls this without --log too, when no file was ever opened.
    if (!file.isOpen())
        return;
    std::vector<sim::Hd44780::Operation> fresh;
    std::uint64_t missed = 0;
    sim::RomCode rom = sim::RomCode::A00;
    bus.inspect(line, address, [&](const sim::Lcd1602Module &m) {
        missed = m.controller().operationsSince(written, fresh);
        // Moved on within the same inspect call, so the next round starts right after the
        // operations fetched here.
        written = m.controller().operationCount();
        rom = m.controller().romCode();
    });
    QByteArray text;
    if (missed)
        text += QStringLiteral("(%1 operations not kept by the display model)\n").arg(missed).toUtf8();
    for (const sim::Hd44780::Operation &op : fresh)
        text += logLine(op, rom).toUtf8() + '\n';
    QString error;
    if (!file.write(text, &error))
        fail(error);
}
