// SPDX-License-Identifier: MIT
#ifndef CONDITION_H
#define CONDITION_H

#include "displayreport.h"

#include "sim/devices.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <regex>

// The keys that a report of the line's modules has, and the values each
// can take: what an expectation is checked against before the run. With
// more modules than one, each key has its module's prefix, "0x20/row0".
class ReportKeys
{
public:
    // The keys of the report; `glassPrefix` that of the first module's
    // keys, whose glass the states over time are judged on.
    ReportKeys(const QStringList &keys, const QString &glassPrefix, const sim::Glass &glass, sim::RomCode rom);
    // The keys of a report of one module of that glass and ROM.
    ReportKeys(const sim::Glass &glass, sim::RomCode rom);

    bool has(const QString &key) const { return keys.contains(key); }
    sim::RomCode rom() const { return romCode; }
    int columns() const { return glassSize.columns; }
    int rows() const { return glassSize.rows; }
    // The keys that the glass's states have: rowN, textN, codesN, display,
    // backlight, cursor, of the first module.
    QStringList glassKeys() const;
    // Whether `value` (unquoted, trailing blanks dropped) is one the key can
    // have; false with the reason. `normal` gets it in the report's own form
    // (hex digits in capitals).
    bool allows(const QString &key, const QString &value, QString *normal, QString *why) const;

private:
    QStringList keys;
    QString prefix;
    sim::Glass glassSize;
    sim::RomCode romCode;
};

// One `key: value` that the display must show:
//   row1: Count: 3        the value with its trailing blanks dropped
//   row1: "Count: 3   "   in double quotes: the value exactly
//   row1: /^Count: [0-9]+$/  an ECMAScript regular expression, searched for
//                         in the value with its trailing blanks dropped
// A row's text is the characters a program prints for it: taken through
// the module's ROM as a driver's character map would (° on A00 is the
// ROM's ﾟ), it must give the cells that the row shows.
class Condition
{
public:
    // Reads `text`; false, with the reason, for no `key: value`, a key the
    // report lacks, a value the key can never have or a pattern that does
    // not compile.
    bool parse(const QString &text, const ReportKeys &keys, QString *why);

    const QString &key() const { return name; }
    // As it was written: "row1: Count: 3".
    QString text() const { return name + QStringLiteral(": ") + written; }
    // The value wanted: as written, without its quotes.
    const QString &wanted() const { return unquoted; }
    // Whether the entries hold it; `got` gets the value as compared.
    bool holds(const ReportEntries &entries, QString *got = nullptr) const;

private:
    enum class Kind { Trimmed, Exact, Pattern };
    bool holdsValue(const QString &value) const;

    QString name;
    QString written;
    QString unquoted;
    QString value;      // Trimmed and Exact: what the report must give
    Kind kind = Kind::Trimmed;
    std::shared_ptr<std::wregex> pattern;
};

// The value of `key` in the entries; a null string when there is none.
QString entryValue(const ReportEntries &entries, const QString &key);
// The value with its trailing blanks dropped.
QString withoutTrailingBlanks(QString text);

#endif
