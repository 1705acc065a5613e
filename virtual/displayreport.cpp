// SPDX-License-Identifier: MIT
#include "displayreport.h"

#include "characterrom.h"
#include "charactermap.h"
#include "operationtext.h"

#include "sim/devices.h"
#include "lcd/backpack.h"
#include "lcd/hex.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// Turns the state of a simulated display module into a report, either as ordered key and value
// entries for text or as one JSON object on one line. Both forms are read from the same module and
// its controller through shared helpers that turn cell codes into characters, hex bytes and mode
// names, so a change to one form usually needs its twin in the other. The functions for a whole
// line call the single-module ones and add each module's address only when the line holds several.
// Nothing here changes the module or keeps state between calls, apart from two lookup tables built
// once for reading characters back.
const QString FULL_BLOCK = QStringLiteral("\u2588");
constexpr int CGRAM_PATTERNS = sim::Hd44780::CGRAM_SIZE / 8;

QString hexByte(unsigned value)
{
    return QString::fromStdString(lcd::hex(value));
}

// What row r of the glass shows: nothing while the display is off.
std::string shownRow(const sim::DisplayModule &module, int r)
{
    // The blank row is as wide as the glass, so a row keeps its number of cells when the display
    // goes off: 16 spaces on a 16x2 glass, not an empty string.
    return module.controller().displayOn() ? module.row(r) : std::string(std::size_t(module.glass().columns), ' ');
}

QString entryMode(const sim::Hd44780 &lcd)
{
    return QLatin1String(lcd.increment() ? "increment" : "decrement")
        + QLatin1String(lcd.shiftOnEntry() ? ", shift" : "");
}

// The total comes first, then each address in ascending order, as the map holds them: 3 messages
// to 0x26 and 1 to 0x27 give "4 (0x26: 3, 0x27: 1)". An empty map gives a bare "0".
QString unansweredText(const std::map<int, std::uint64_t> &unanswered)
{
    std::uint64_t all = 0;
    QStringList each;
    for (const auto &[address, count] : unanswered) {
        all += count;
        each << QStringLiteral("0x%1: %2").arg(hexByte(unsigned(address))).arg(count);
    }
    return each.isEmpty() ? QStringLiteral("0") : QStringLiteral("%1 (%2)").arg(all).arg(each.join(QStringLiteral(", ")));
}

// The cast to uint8_t matters where char is signed: the code 0xDF would otherwise go into the
// array as -33 instead of 223.
QJsonArray codesJson(const std::string &codes)
{
    QJsonArray array;
    for (char c : codes)
        array.append(int(uint8_t(c)));
    return array;
}

// One broken rule as an object. The keys after "time" depend on the rule: a busy violation tells
// which execution was still running and until when, a timing violation tells the minimum it fell
// short of. Durations are held in nanoseconds and written in microseconds, so a shortBy of 1500
// becomes 1.5.
QJsonObject violationJson(const sim::Hd44780::Operation &op, const sim::Hd44780::Violation &v, sim::RomCode rom)
{
    QJsonObject o{{"operation", operationText(op, rom)},
                  {"byte", int(op.value)},
                  {"rule", ruleName(v.rule)},
                  {"kind", kindName(sim::Hd44780::kind(v.rule))},
                  {"nibble", nibbleName(v.nibble)},
                  {"time", jsonSeconds(v.time)}};
    if (v.rule == sim::Hd44780::Rule::Busy) {
        o.insert("early-us", double(v.shortBy) / 1e3);
        o.insert("busy-with", executionText(v.busyWith));
        o.insert("busy-until", jsonSeconds(v.busyWith.until));
    } else {
        o.insert("short-us", double(v.shortBy) / 1e3);
        o.insert("minimum-us", double(sim::Hd44780::minimum(v.rule)) / 1e3);
    }
    return o;
}

}  // namespace

QString codesText(const std::string &codes)
{
    QStringList bytes;
    for (char c : codes)
        bytes << hexByte(uint8_t(c));
    return bytes.join(QLatin1Char(' '));
}

QString cellsText(const std::string &codes, sim::RomCode rom)
{
    QString text;
    for (char c : codes) {
        const uint8_t code = uint8_t(c);
        text += CharacterRom::isCgram(code) ? FULL_BLOCK : CharacterRom::text(code, rom);
    }
    return text;
}

QString programText(const std::string &codes, sim::RomCode rom)
{
    // A ROM's look-alike for a sign it lacks (A00 shows ° as its ﾟ) is read
    // back as that sign; letters shown in the other case stay as shown.
    static const auto readBack = [](sim::RomCode r) {
        // Maps the sign shown to the sign typed. Only a typed sign of a single UTF-16 unit that is
        // no letter gets in; if two signs share one look-alike, the later in the list wins, as
        // insert replaces the earlier.
        QHash<QString, QString> signs;
        for (const charactermap::LookAlike &l : charactermap::lookAlikes(r)) {
            const QString typed = QString::fromUtf8(l.typed);
            if (typed.size() == 1 && !typed.at(0).isLetter())
                signs.insert(QString::fromUtf8(l.shown), typed);
        }
        return signs;
    };
    // Built for both ROMs on the first call and only read afterwards. A ROM other than A02 is read
    // with the A00 table.
    static const QHash<QString, QString> a00 = readBack(sim::RomCode::A00), a02 = readBack(sim::RomCode::A02);
    const QHash<QString, QString> &signs = rom == sim::RomCode::A02 ? a02 : a00;
    QString text;
    for (char c : codes) {
        // Codes are taken one at a time because the table is keyed by what a single cell shows. A
        // cell without an entry falls back to its shown text.
        const QString shown = cellsText(std::string(1, c), rom);
        text += signs.value(shown, shown);
    }
    return text;
}

// A pattern takes eight consecutive CGRAM bytes, so pattern 2 is read from addresses 16 to 23. The
// pattern must lie between 0 and CGRAM_PATTERNS - 1.
QString cgramText(const sim::Hd44780 &lcd, int pattern)
{
    QStringList lines;
    for (int line = 0; line < 8; ++line)
        lines << QStringLiteral("0x") + hexByte(lcd.cgram(pattern * 8 + line));
    return lines.join(QLatin1Char(' '));
}

QString cursorMode(bool underline, bool blink)
{
    if (underline && blink)
        return QStringLiteral("underline+blink");
    return underline ? QStringLiteral("underline") : blink ? QStringLiteral("blink") : QStringLiteral("off");
}

QJsonObject cursorJson(bool underline, bool blink, int row, int column)
{
    // Row and column are given together or not at all: if either is negative both become null,
    // while their keys stay in the object.
    const bool there = row >= 0 && column >= 0;
    return {{"mode", cursorMode(underline, blink)},
            {"row", there ? QJsonValue(row) : QJsonValue()},
            {"column", there ? QJsonValue(column) : QJsonValue()}};
}

double jsonSeconds(sim::Nanos t)
{
    // Rounds to whole microseconds before scaling to seconds: 1234567 ns is 1234.567 us, rounded
    // to 1235, and comes out as 0.001235.
    return std::round(double(t) / 1e3) / 1e6;
}

ReportEntries reportEntries(const sim::DisplayModule &module, const std::map<int, std::uint64_t> &unanswered)
{
    const sim::Hd44780 &lcd = module.controller();
    ReportEntries entries;
    auto add = [&entries](const QString &key, const QString &value) { entries.append({key, value}); };
    for (int r = 0; r < module.glass().rows; ++r)
        add(QStringLiteral("row%1").arg(r), cellsText(shownRow(module, r), lcd.romCode()));
    add("address", "0x" + hexByte(unsigned(lcd.addressCounter())));
    add("display", onOff(lcd.displayOn()));
    add("busy-violations", QString::number(lcd.busyViolations()));
    add("ram", lcd.addressingCgram() ? "CGRAM" : "DDRAM");
    add("backlight", backlightText(module.backlightColour(), module.backlight()));
    add("cursor", cursorMode(lcd.cursorOn(), lcd.blinkOn()));
    add("shift", QString::number(lcd.displayShift()));
    add("entry", entryMode(lcd));
    add("strobe-violations", QString::number(lcd.enableViolations()));
    add("setup-violations", QString::number(lcd.setupViolations()));
    // These counts belong to the whole line, not to this module, so on a line with several modules
    // each one's report repeats them.
    add("naks", unansweredText(unanswered));
    // Read from the module directly and not through shownRow, so the codes still tell what the
    // cells hold while the display is off and the rows are blank.
    for (int r = 0; r < module.glass().rows; ++r)
        add(QStringLiteral("codes%1").arg(r), codesText(module.row(r)));
    // The backpack: the wiring in use, and the read cycles that fought the expander.
    add("wiring", module.wiring().empty() ? QStringLiteral("none") : QString::fromStdString(module.wiring()));
    add("pin-conflicts", QString::number(module.pinConflicts()));
    add("module", QLatin1String(module.family()));
    if (!module.buttonNames().empty())
        add("buttons", buttonsText(module.buttonNames(), module.buttonsPressed()));
    // Each row as the characters a program would have printed for it.
    for (int r = 0; r < module.glass().rows; ++r)
        add(QStringLiteral("text%1").arg(r), programText(shownRow(module, r), lcd.romCode()));
    for (int pattern = 0; pattern < CGRAM_PATTERNS; ++pattern)
        add(QStringLiteral("cgram%1").arg(pattern), cgramText(lcd, pattern));
    return entries;
}

QString reportText(const ReportEntries &entries)
{
    QString text;
    for (const auto &[key, value] : entries)
        text += key + QStringLiteral(": ") + value + QLatin1Char('\n');
    return text;
}

QByteArray reportJson(const sim::DisplayModule &module, const std::map<int, std::uint64_t> &unanswered)
{
    const sim::Hd44780 &lcd = module.controller();
    QJsonArray rows, codes, texts;
    for (int r = 0; r < module.glass().rows; ++r) {
        rows.append(cellsText(shownRow(module, r), lcd.romCode()));
        texts.append(programText(shownRow(module, r), lcd.romCode()));
        codes.append(codesJson(module.row(r)));
    }
    QJsonArray cgram;
    for (int pattern = 0; pattern < CGRAM_PATTERNS; ++pattern) {
        QJsonArray lines;
        for (int line = 0; line < 8; ++line)
            lines.append(int(lcd.cgram(pattern * 8 + line)));
        cgram.append(lines);
    }
    QJsonArray violations;
    // One object for each rule broken, so an operation that broke two rules appears twice. The
    // "violations-not-listed" below counts operations instead: with 10 violating operations of
    // which 4 were kept, it is 6, however many objects the 4 gave.
    for (const sim::Hd44780::Operation &op : lcd.firstViolations())
        for (const sim::Hd44780::Violation &v : op.violations)
            violations.append(violationJson(op, v, lcd.romCode()));
    QJsonArray naks;
    // The 64-bit count goes in as a double, the number type of JSON values here, which is exact up
    // to 2^53.
    for (const auto &[address, count] : unanswered)
        naks.append(QJsonObject{{"address", address}, {"count", double(count)}});
    // QJsonObject keeps its keys sorted, so the order written here is not the order of the output.
    // What the text form calls "none" for the wiring is null here.
    QJsonObject report{
        {"glass", QStringLiteral("%1x%2").arg(module.glass().columns).arg(module.glass().rows)},
        {"rom", lcd.romCode() == sim::RomCode::A02 ? "A02" : "A00"},
        {"rows", rows},
        {"texts", texts},
        {"codes", codes},
        {"address", lcd.addressCounter()},
        {"ram", lcd.addressingCgram() ? "CGRAM" : "DDRAM"},
        {"display", lcd.displayOn()},
        {"backlight", module.backlight()},
        {"cursor", cursorJson(lcd.cursorOn(), lcd.blinkOn(), module.cursorRow(), module.cursorColumn())},
        {"shift", lcd.displayShift()},
        {"entry", entryMode(lcd)},
        {"busy-violations", lcd.busyViolations()},
        {"strobe-violations", lcd.enableViolations()},
        {"setup-violations", lcd.setupViolations()},
        {"violations", violations},
        {"violations-not-listed", lcd.violatingOperations() - int(lcd.firstViolations().size())},
        {"naks", naks},
        {"cgram", cgram},
        {"wiring", module.wiring().empty() ? QJsonValue() : QJsonValue(QString::fromStdString(module.wiring()))},
        {"pin-conflicts", module.pinConflicts()},
        {"module", QLatin1String(module.family())},
        {"backlight-colour", module.backlightColour() < 0 ? QJsonValue()
                                                          : QJsonValue(backlightText(module.backlightColour(), true))},
    };
    // The key is left out for a module without buttons; an empty array means that it has buttons
    // and none is held.
    if (!module.buttonNames().empty()) {
        QJsonArray held;
        for (std::size_t b = 0; b < module.buttonNames().size(); ++b)
            if (module.buttonsPressed() & (1u << b))
                held.append(QString::fromStdString(module.buttonNames()[b]));
        report.insert("buttons", held);
    }
    return QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
}

QString backlightText(int colour, bool on)
{
    if (colour < 0)
        return onOff(on);
    // Padding to six digits keeps leading zeros, so 0x00FF80 gives "#00FF80". A colour of 0 or
    // more is an RGB backlight, and `on` then plays no part.
    return QStringLiteral("#%1").arg(colour, 6, 16, QLatin1Char('0')).toUpper();
}

QString buttonsText(const std::vector<std::string> &names, unsigned pressed)
{
    QStringList held;
    // Bit b of `pressed` stands for names[b], so with the names select, up and down a mask of 5
    // gives "select,down". The mask has room for as many names as an unsigned has bits.
    for (std::size_t b = 0; b < names.size(); ++b)
        if (pressed & (1u << b))
            held << QString::fromStdString(names[b]);
    return held.isEmpty() ? QStringLiteral("none") : held.join(QLatin1Char(','));
}

ReportEntries lineEntries(const std::vector<LineModule> &modules, const std::map<int, std::uint64_t> &unanswered)
{
    // A single module keeps its plain keys, so its report reads the same as one made without a
    // line. Module pointers are borrowed and must not be null; an empty list gives no entries.
    if (modules.size() == 1)
        return reportEntries(*modules.front().module, unanswered);
    ReportEntries all;
    for (const LineModule &m : modules) {
        const QString prefix = QStringLiteral("0x%1/").arg(hexByte(unsigned(m.address)));
        for (const auto &[key, value] : reportEntries(*m.module, unanswered))
            all.append({prefix + key, value});
    }
    return all;
}

QByteArray lineJson(const std::vector<LineModule> &modules, const std::map<int, std::uint64_t> &unanswered)
{
    if (modules.size() == 1)
        return reportJson(*modules.front().module, unanswered);
    QJsonArray list;
    for (const LineModule &m : modules) {
        // Parses the finished single-module report back into an object, so that each element of
        // "modules" is built by the same code as a report of its own.
        QJsonObject o = QJsonDocument::fromJson(reportJson(*m.module, unanswered)).object();
        o.insert("address", QStringLiteral("0x%1").arg(hexByte(unsigned(m.address))));
        list.append(o);
    }
    return QJsonDocument(QJsonObject{{"modules", list}}).toJson(QJsonDocument::Compact) + '\n';
}
