// SPDX-License-Identifier: MIT
#ifndef DISPLAYREPORT_H
#define DISPLAYREPORT_H

#include "sim/hd44780model.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {
class DisplayModule;
}

// What a display module shows and how its controller stands, as `key:
// value` entries for a test to compare, in the report's order; on a 16x2
// glass:
//   row0: <the 16 visible cells of row 0; blank while the display is off>
//   row1: <the 16 visible cells of row 1>
//   address: 0x<address counter, two hex digits>
//   display: on|off
//   busy-violations: <count>
//   ram: DDRAM|CGRAM                  the memory the address counter points into
//   backlight: on|off
//   cursor: off|underline|blink|underline+blink
//   shift: <cells the display is shifted to the left, 0 to 39>
//   entry: increment|decrement[, shift]
//   strobe-violations: <operations whose enable strobe was too short>
//   setup-violations: <operations whose lines were not set up or held in time>
//   naks: <messages that no device answered>[ (0x26: 3, ...)]
//   codes0: <the codes of row 0's visible cells in hex, "48 45 4C ...">
//   codes1: <the same for row 1>
//   wiring: <the backpack's wiring in the notation of lcd/backpack.h;
//            none for a controller that takes its bytes itself>
//   pin-conflicts: <read cycles in which the controller drove a line that
//                   the expander drove the other way>
//   module: pcf8574|mcp23008|mcp23017|aip31068|st7032
//   buttons: <the buttons held down, "select,up", or none>   (a module with buttons)
//   text0: <row 0 as the characters a program would have printed for it>
//   text1: <the same for row 1>
//   cgram0: <the eight lines of CGRAM pattern 0, "0x00 0x0A 0x1F ...">
//   ... cgram7
// where an RGB backlight gives its colour, backlight: #RRGGBB;
// with one rowN and one codesN entry for each row of the glass, as many
// cells as it shows. Cells as the module's character ROM shows them; a
// full block for the codes that the ROM leaves undefined and for the
// CGRAM characters, whose patterns are the program's own (codesN tells
// them apart). `unanswered` counts the messages of the line that no device
// answered, by address.
using ReportEntries = QVector<QPair<QString, QString>>;
ReportEntries reportEntries(const sim::DisplayModule &module, const std::map<int, std::uint64_t> &unanswered);

// The entries of every module on the line: with one, as reportEntries()
// gives them; with more, each module's keys prefixed by its address,
// "0x20/row0".
struct LineModule {
    int address;
    const sim::DisplayModule *module;
};
ReportEntries lineEntries(const std::vector<LineModule> &modules, const std::map<int, std::uint64_t> &unanswered);
// With one module, reportJson(); with more, {"modules": [...]}, each
// module's object with its "address" ("0x20").
QByteArray lineJson(const std::vector<LineModule> &modules, const std::map<int, std::uint64_t> &unanswered);
// The backlight as the report says it: #RRGGBB for an RGB one, else on or off.
QString backlightText(int colour, bool on);
// The buttons held down, by name, "select,up", or "none".
QString buttonsText(const std::vector<std::string> &names, unsigned pressed);

// The entries as the report's lines, "key: value" each.
QString reportText(const ReportEntries &entries);

// The same state as one JSON object on one line, the keys those of the text, numbers
// as numbers, on and off as true and false; besides: "glass" and "rom",
// "rows" and "codes" as arrays, "cursor" with its place, "cgram" the eight
// patterns of eight row bytes, "violations" each rule broken as an object
// (the first Hd44780::FIRST_VIOLATIONS operations' worth, and
// "violations-not-listed" for the rest), "naks" each address that did not
// answer with its count, "module" its family, "backlight-colour" an RGB
// backlight's "#RRGGBB" (else null) and "buttons" the names of those held
// down (a module with buttons).
QByteArray reportJson(const sim::DisplayModule &module, const std::map<int, std::uint64_t> &unanswered);

// Codes of cells as the ROM shows them, a full block for CGRAM characters.
QString cellsText(const std::string &codes, sim::RomCode rom);
// Codes in hex, "48 45 4C ...".
QString codesText(const std::string &codes);
// Codes of cells as a program would have printed them: as cellsText(), but
// where the ROM shows a sign it lacks with a look-alike (A00's ﾟ for °),
// that sign.
QString programText(const std::string &codes, sim::RomCode rom);
// The eight lines of a CGRAM pattern, "0x00 0x0A 0x1F 0x1F 0x0E 0x04 0x00 0x00".
QString cgramText(const sim::Hd44780 &lcd, int pattern);
// "off", "underline", "blink" or "underline+blink".
QString cursorMode(bool underline, bool blink);
// The cursor as JSON: its mode, and its row and column on the glass, null
// where it stands outside the glass (-1).
QJsonObject cursorJson(bool underline, bool blink, int row, int column);
// Nanoseconds as seconds, at microseconds, for JSON.
double jsonSeconds(sim::Nanos t);

#endif
