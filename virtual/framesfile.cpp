// SPDX-License-Identifier: MIT
#include "framesfile.h"

#include "displayreport.h"

#include "sim/bus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

FramesFile::FramesFile(sim::Bus &bus, int line, int address) : bus(bus), lineNumber(line), address(address)
{
}

FramesFile::~FramesFile()
{
    if (watching)
        bus.watchDisplay(lineNumber, address, nullptr);
}

bool FramesFile::open(const QByteArray &path, QString *error)
{
    if (!file.open(path, error))
        return false;
    watch();
    return true;
}

void FramesFile::watch()
{
    if (!watching)
        watching = bus.watchDisplay(lineNumber, address, &glass);
}

QByteArray FramesFile::line(const GlassStates::Shown &shown, sim::RomCode rom)
{
    QJsonArray rows;
    for (const std::string &codes : shown.rows)
        rows.append(cellsText(codes, rom));
    const QJsonObject frame{{"time", jsonSeconds(shown.since)},
                            {"rows", rows},
                            {"display", shown.displayOn},
                            {"backlight", shown.backlight},
                            {"cursor", cursorJson(shown.cursorOn, shown.blinkOn, shown.cursorRow, shown.cursorColumn)}};
    return QJsonDocument(frame).toJson(QJsonDocument::Compact) + '\n';
}

void FramesFile::write(const GlassStates::Shown &shown, sim::RomCode rom, QByteArray &text)
{
    if (written && shown.sameAs(last))
        return;
    text += line(shown, rom);
    last = shown;
    written = true;
}

void FramesFile::follow()
{
    if (!file.isOpen())
        return;
    QByteArray text;
    bus.inspect(lineNumber, address, [&](const sim::Lcd1602Module &m) {
        std::vector<GlassStates::Shown> settled;
        // The glass keeps far more states than settle between two calls
        // (one each 20 ms at most); were some dropped, the file would go
        // on with those that are kept.
        taken += glass.settledSince(taken, settled);
        taken += settled.size();
        for (const GlassStates::Shown &shown : settled)
            write(shown, m.controller().romCode(), text);
    });
    file.write(text);
}

bool FramesFile::finish()
{
    if (file.isOpen()) {
        follow();
        QByteArray text;
        bus.inspect(lineNumber, address,
                    [&](const sim::Lcd1602Module &m) { write(glass.shownNow(), m.controller().romCode(), text); });
        file.write(text);
    }
    return file.finish();
}
