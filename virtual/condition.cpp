// SPDX-License-Identifier: MIT
#include "condition.h"

#include "backpackoptions.h"
#include "charactermap.h"
#include "glasstimeline.h"

#include "lcd/backpack.h"
#include "lcd/romtables.h"

#include <QRegularExpression>

#include <utility>
#include <vector>

namespace {

// Turns a written "key: value" into a test on the display's report. ReportKeys knows the keys a
// report has and brings an expected value to the spelling the report uses, or says why the key
// cannot have it. Condition::parse() asks it once and keeps the key, the kind of comparison and
// the value or pattern; holds() then looks the key up in a report's entries and compares. parse()
// must have succeeded before holds() is called.
const QString FULL_BLOCK = QStringLiteral("\u2588");
constexpr int CGRAM_LINES = 8;
constexpr int LAST_ADDRESS = 0x7F;
constexpr int LAST_SHIFT = 39;

// Anchored at both ends: "12a" does not pass as "[0-9]+".
bool matchesWhole(const QString &pattern, const QString &value)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(value).hasMatch();
}

// The ROM's characters whose names take more than one character of text
// (A00's 0xE9, ⁻¹), which a character map taking one character at a time
// does not find.
std::vector<std::pair<QString, char>> longNames(sim::RomCode rom)
{
    std::vector<std::pair<QString, char>> names;
    const hd44780::RomTable table = hd44780::romTable(rom);
    for (std::size_t i = 0; i < table.count; ++i) {
        const QString name = QString::fromUtf8(table.characters[i].text);
        if (charactermap::cellCount(name) > 1)
            names.push_back({name, char(table.characters[i].code)});
    }
    return names;
}

// The codes that a driver's character map gives `text`, with the ROM's
// own long names taken as the one code each shows.
QByteArray romCodes(const QString &text, sim::RomCode rom)
{
    // Built once for each ROM, on the first call.
    static const auto a00 = longNames(sim::RomCode::A00), a02 = longNames(sim::RomCode::A02);
    const auto &names = rom == sim::RomCode::A02 ? a02 : a00;
    QByteArray codes;
    int from = 0;
    while (from < text.size()) {
        // Finds the earliest long name from here on; with none left, the whole rest goes through
        // the character map. In A00, "x⁻¹y" gives the code of x, then 0xE9, then continues at
        // index 3 with y.
        int at = text.size();
        const std::pair<QString, char> *found = nullptr;
        for (const auto &name : names) {
            const int i = text.indexOf(name.first, from);
            if (i >= 0 && i < at) {
                at = i;
                found = &name;
            }
        }
        codes += charactermap::cells(text.mid(from, at - from), rom);
        if (!found)
            break;
        codes += found->second;
        from = at + found->first.size();
    }
    return codes;
}

// A row's text as the ROM shows it, each character taken to the code a
// driver's character map gives it; the report's own full block (a CGRAM
// character, an undefined code) stays one.
QString asRomShowsIt(const QString &text, sim::RomCode rom, int *cells)
{
    QString shown;
    *cells = 0;
    // Splitting leaves one piece more than there are blocks, so a block belongs before each piece
    // but the first: "█A" is an empty piece and "A", two cells.
    const QStringList pieces = text.split(FULL_BLOCK);
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            shown += FULL_BLOCK;
            ++*cells;
        }
        const QByteArray codes = romCodes(pieces[i], rom);
        shown += cellsText(codes.toStdString(), rom);
        *cells += codes.size();
    }
    return shown;
}

// Hex bytes, each as `prefix` and two digits, `count` of them.
bool hexBytes(const QString &value, const QString &prefix, int count, QString *normal)
{
    // Two blanks in a row make an empty piece, so the bytes must be separated by exactly one.
    const QStringList bytes = value.split(QLatin1Char(' '));
    if (bytes.size() != count)
        return false;
    // *normal is rewritten only when all bytes have passed. Upper case turns "0x0a" into "0X0A",
    // so the prefix is then put back, giving "0x0A".
    for (const QString &b : bytes)
        if (!matchesWhole(prefix + QStringLiteral("[0-9A-Fa-f]{2}"), b))
            return false;
    *normal = value.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    return true;
}

}  // namespace

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// A missing key gives a null string, which holds() tells apart from an entry that is present but
// empty.
QString entryValue(const ReportEntries &entries, const QString &key)
{
    for (const auto &[k, v] : entries)
        if (k == key)
            return v;
    return QString();
}

ReportKeys::ReportKeys(const QStringList &keys, const QString &glassPrefix, const sim::Glass &glass, sim::RomCode rom)
    : keys(keys), prefix(glassPrefix), glassSize(glass), romCode(rom)
{
}

// The keys come from the report of a module made just for this, so they follow reportEntries()
// without a list to maintain here. The prefix stays empty.
ReportKeys::ReportKeys(const sim::Glass &glass, sim::RomCode rom) : glassSize(glass), romCode(rom)
{
    for (const auto &entry : reportEntries(sim::Lcd1602Module(glass, rom), {}))
        keys << entry.first;
}

QStringList ReportKeys::glassKeys() const
{
    QStringList all;
    // The :: is needed: the plain name would find this method, not the free function.
    for (const QString &key : ::glassKeys(glassSize.rows))
        all << prefix + key;
    return all;
}

// The first rule that fits the key decides. A key without a rule takes any value, as written. *why
// is set only on refusal.
bool ReportKeys::allows(const QString &given, const QString &value, QString *normal, QString *why) const
{
    *normal = value;
    // A module's key without its prefix, "0x20/row0" as "row0".
    const QString key = given.section(QLatin1Char('/'), -1);
    auto oneOf = [&](const QStringList &words) {
        if (words.contains(value))
            return true;
        *why = QStringLiteral("%1 is %2, not '%3'")
                   .arg(key, words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ")
                                 + words.last(),
                        value);
        return false;
    };
    auto count = [&] {
        if (matchesWhole(QStringLiteral("[0-9]+"), value))
            return true;
        *why = QStringLiteral("%1 is a count, not '%2'").arg(key, value);
        return false;
    };
    // A row is rewritten as the ROM would show it, since that is what it is compared with; a text
    // is only measured. Fewer cells than the glass has columns are accepted.
    if (key.startsWith(QLatin1String("row")) || key.startsWith(QLatin1String("text"))) {
        int cells = 0;
        if (key.startsWith(QLatin1String("row")))
            *normal = asRomShowsIt(value, romCode, &cells);
        else
            cells = charactermap::cellCount(value);
        if (cells <= glassSize.columns)
            return true;
        *why = QStringLiteral("%1 has %2 cells, '%3' takes %4").arg(key).arg(glassSize.columns).arg(value).arg(cells);
        return false;
    }
    if (key.startsWith(QLatin1String("codes"))) {
        if (hexBytes(value, QString(), glassSize.columns, normal))
            return true;
        *why = QStringLiteral("%1 is %2 codes in hex, as 48 45 4C, not '%3'").arg(key).arg(glassSize.columns).arg(value);
        return false;
    }
    if (key.startsWith(QLatin1String("cgram"))) {
        if (hexBytes(value, QStringLiteral("0[xX]"), CGRAM_LINES, normal))
            return true;
        *why = QStringLiteral("%1 is eight lines in hex, as 0x00 0x0A 0x1F 0x1F 0x0E 0x04 0x00 0x00, not '%2'")
                   .arg(key, value);
        return false;
    }
    if (key == QLatin1String("address")) {
        bool ok = false;
        // The first two characters are skipped unseen here, so the pattern below has to confirm
        // the 0x. "0x4a" becomes "0x4A"; 0x80 is refused as above LAST_ADDRESS.
        const int address = value.mid(2).toInt(&ok, 16);
        if (matchesWhole(QStringLiteral("0[xX][0-9A-Fa-f]{2}"), value) && ok && address <= LAST_ADDRESS) {
            *normal = QStringLiteral("0x") + value.mid(2).toUpper();
            return true;
        }
        *why = QStringLiteral("address is 0x00 to 0x7F, not '%1'").arg(value);
        return false;
    }
    if (key == QLatin1String("display") || key == QLatin1String("backlight"))
        return oneOf({"on", "off"});
    if (key == QLatin1String("cursor"))
        return oneOf({"off", "underline", "blink", "underline+blink"});
    if (key == QLatin1String("ram"))
        return oneOf({"DDRAM", "CGRAM"});
    if (key == QLatin1String("entry"))
        return oneOf({"increment", "decrement", "increment, shift", "decrement, shift"});
    if (key == QLatin1String("shift")) {
        if (matchesWhole(QStringLiteral("[0-9]{1,2}"), value) && value.toInt() <= LAST_SHIFT)
            return true;
        *why = QStringLiteral("shift is 0 to 39, not '%1'").arg(value);
        return false;
    }
    if (key.endsWith(QLatin1String("-violations")) || key == QLatin1String("pin-conflicts"))
        return count();
    if (key == QLatin1String("naks")) {
        // The value is not normalised, so the addresses must be written with capital hex digits,
        // and the breakdown in brackets may be left out.
        if (matchesWhole(QStringLiteral("[0-9]+( \\(0x[0-9A-F]{2}: [0-9]+(, 0x[0-9A-F]{2}: [0-9]+)*\\))?"), value))
            return true;
        *why = QStringLiteral("naks is a count, as 0 or 3 (0x26: 2, 0x3F: 1), not '%1'").arg(value);
        return false;
    }
    if (key == QLatin1String("wiring")) {
        backpack::Wiring wiring;
        QString error;
        // Writing the parsed wiring back in the notation lets the lines be given in any order and
        // still equal the report's.
        if (readWiring(value, &wiring, &error)) {
            *normal = QString::fromStdString(backpack::notation(wiring));
            return true;
        }
        *why = error;
        return false;
    }
    return true;
}

// Fields are filled as the text is read, so after false the condition may be half set and is not
// to be used.
bool Condition::parse(const QString &text, const ReportKeys &keys, QString *why)
{
    // Only the first colon separates, so a value such as "3 (0x26: 2)" keeps its own.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        *why = QStringLiteral("no 'key: value': %1").arg(text);
        return false;
    }
    name = text.left(colon).trimmed();
    if (!keys.has(name)) {
        *why = QStringLiteral("the report has no key '%1'").arg(name);
        return false;
    }
    // One blank after the colon is dropped; further ones belong to the value, as a row may begin
    // with blank cells.
    written = text.mid(colon + 1);
    if (written.startsWith(QLatin1Char(' ')))
        written.remove(0, 1);
    const bool quoted = written.size() >= 2 && written.startsWith(QLatin1Char('"')) && written.endsWith(QLatin1Char('"'));
    // The length check keeps a lone "/" from counting as both delimiters. A pattern skips
    // allows(), so its only check is that it compiles; the constructor throws when it does not.
    if (written.size() >= 2 && written.startsWith(QLatin1Char('/')) && written.endsWith(QLatin1Char('/'))) {
        kind = Kind::Pattern;
        unquoted = written;
        try {
            pattern = std::make_shared<std::wregex>(written.mid(1, written.size() - 2).toStdWString(),
                                                    std::regex::ECMAScript);
        } catch (const std::regex_error &e) {
            *why = QStringLiteral("%1: the pattern %2 does not compile: %3").arg(name, written, QString::fromLocal8Bit(e.what()));
            return false;
        }
        return true;
    }
    kind = quoted ? Kind::Exact : Kind::Trimmed;
    const QString given = quoted ? written.mid(1, written.size() - 2) : withoutTrailingBlanks(written);
    unquoted = given;
    QString reason;
    // Trailing blanks are taken off before the check, so they do not count towards a row's cells,
    // even in a quoted value.
    if (!keys.allows(name, withoutTrailingBlanks(given), &value, &reason)) {
        *why = reason;
        return false;
    }
    // A quoted row keeps its blanks, which the ROM shows as they are.
    if (quoted)
        value += given.mid(withoutTrailingBlanks(given).size());
    return true;
}

bool Condition::holdsValue(const QString &shown) const
{
    switch (kind) {
    case Kind::Exact:
        return shown == value;
    case Kind::Trimmed:
        return withoutTrailingBlanks(shown) == value;
    case Kind::Pattern:
        // A search, not a whole match: the pattern may fit anywhere unless it has ^ and $. With
        // the trailing blanks gone, $ falls right after the last visible character.
        return std::regex_search(withoutTrailingBlanks(shown).toStdWString(), *pattern);
    }
    return false;
}

bool Condition::holds(const ReportEntries &entries, QString *got) const
{
    const QString shown = entryValue(entries, name);
    // *got is the value in the form it was compared in, so blanks at the end show up only where
    // they matter.
    if (got)
        *got = kind == Kind::Exact ? shown : withoutTrailingBlanks(shown);
    // A key the entries lack never holds, not even for an empty expected value or a pattern that
    // matches nothing.
    return !shown.isNull() && holdsValue(shown);
}
