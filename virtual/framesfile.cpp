// SPDX-License-Identifier: MIT
#include "framesfile.h"

#include "displayreport.h"

#include "sim/bus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

// Writes the states that a module's glass settles in to a stream file, one JSON line each. The
// glass gathers them once watch() has registered it with the bus; follow() takes those settled
// since the last call, and finish() adds the one shown at the end. Both read the glass inside
// bus.inspectModule() and write to the file after it returns.
FramesFile::FramesFile(sim::Bus &bus, int line, int address) : bus(bus), lineNumber(line), address(address)
{
}

FramesFile::~FramesFile()
{
    // The bus was given the address of `glass`, which goes with this object, so null replaces it
    // first.
    if (watching)
        bus.watchDisplay(lineNumber, address, nullptr);
}

bool FramesFile::open(const QByteArray &path, QString *error)
{
    if (!file.open(path, error))
        return false;
    watch();
    bus.inspectModule(lineNumber, address, [&](const sim::DisplayModule &m) {
        family = QLatin1String(m.family());
        buttonNames = m.buttonNames();
    });
    return true;
}

void FramesFile::watch()
{
    // open() calls this too, perhaps after a caller has: a second registration is skipped.
    if (!watching)
        watching = bus.watchDisplay(lineNumber, address, &glass);
}

QByteArray FramesFile::line(const GlassStates::Shown &shown, sim::RomCode rom, const QString &family,
                            const std::vector<std::string> &buttons)
{
    QJsonArray rows;
    for (const std::string &codes : shown.rows)
        rows.append(cellsText(codes, rom));
    QJsonObject frame{{"time", jsonSeconds(shown.since)},
                            {"rows", rows},
                            {"display", shown.displayOn},
                            {"backlight", shown.backlight},
                            {"cursor", cursorJson(shown.cursorOn, shown.blinkOn, shown.cursorRow, shown.cursorColumn)}};
    if (!family.isEmpty())
        frame.insert("module", family);
    if (shown.colour >= 0)
        frame.insert("backlight-colour", backlightText(shown.colour, true));
    if (!buttons.empty()) {
        QJsonArray held;
        // Bit b belongs to the name at b: `buttons` of 5 (binary 101) lists names 0 and 2.
        for (std::size_t b = 0; b < buttons.size(); ++b)
            if (shown.buttons & (1u << b))
                held.append(QString::fromStdString(buttons[b]));
        frame.insert("buttons", held);
    }
    return QJsonDocument(frame).toJson(QJsonDocument::Compact) + '\n';
}

void FramesFile::write(const GlassStates::Shown &shown, sim::RomCode rom, QByteArray &text)
{
    // Happens at the end when the glass has returned to the state written last after a change too
    // brief to settle.
    if (written && shown.sameAs(last))
        return;
    text += line(shown, rom, family, buttonNames);
    last = shown;
    written = true;
}

void FramesFile::follow()
{
    if (!file.isOpen())
        return;
    QByteArray text;
    bus.inspectModule(lineNumber, address, [&](const sim::DisplayModule &m) {
        std::vector<GlassStates::Shown> settled;
        // The glass keeps far more states than settle between two calls
        // (one each 20 ms at most); were some dropped, the file would go
        // on with those that are kept.
        taken += glass.settledSince(taken, settled);
        // States lost are counted above, those received here: from 10, with 3 lost and 4 received,
        // the next call begins at 17.
        taken += settled.size();
        for (const GlassStates::Shown &shown : settled)
            write(shown, m.controller().romCode(), text);
    });
    file.write(text);
}

bool FramesFile::finish()
{
    if (file.isOpen()) {
        // Settled states go first, so that the lines stay in time order.
        follow();
        QByteArray text;
        bus.inspectModule(lineNumber, address,
                    [&](const sim::DisplayModule &m) { write(glass.shownNow(), m.controller().romCode(), text); });
        file.write(text);
    }
    return file.finish();
}
