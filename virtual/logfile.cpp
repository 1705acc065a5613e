// SPDX-License-Identifier: MIT
#include "logfile.h"

#include "operationtext.h"

#include "sim/bus.h"

#include <vector>

LogFile::LogFile(const sim::Bus &bus, int line, int address) : bus(bus), line(line), address(address)
{
}

bool LogFile::open(const QString &path, QString *error)
{
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return true;
    *error = file.errorString();
    return false;
}

void LogFile::follow()
{
    if (!file.isOpen())
        return;
    std::vector<sim::Hd44780::Operation> fresh;
    std::uint64_t missed = 0;
    sim::RomCode rom = sim::RomCode::A00;
    bus.inspect(line, address, [&](const sim::Lcd1602Module &m) {
        missed = m.controller().operationsSince(written, fresh);
        written = m.controller().operationCount();
        rom = m.controller().romCode();
    });
    QByteArray text;
    if (missed)
        text += QStringLiteral("(%1 operations not kept by the display model)\n").arg(missed).toUtf8();
    for (const sim::Hd44780::Operation &op : fresh)
        text += logLine(op, rom).toUtf8() + '\n';
    file.write(text);
    file.flush();
}
