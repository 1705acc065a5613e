// SPDX-License-Identifier: MIT
#include "operationtext.h"

#include "characterrom.h"
#include "lcd/hd44780.h"
#include "lcd/hex.h"

using namespace hd44780;

namespace {

// The shared formatter's digits as the log writes them, after "0x".
QString hexDigits(unsigned value)
{
    return QString::fromStdString(lcd::hex(value));
}

// The word for a flag bit of the instruction: `set` for 1, `clear` for 0.
QString flag(const sim::Instruction &in, int bit, const char *set, const char *clear)
{
    return QLatin1String(in.has(bit) ? set : clear);
}

// An instruction other than Set CGRAM or DDRAM Address, in words.
QString instructionWords(const sim::Instruction &in)
{
    // Set DDRAM and Set CGRAM Address never arrive here, because instruction() words them first.
    // As an example, 0x28 has the two-line bit set and the 8-bit and 5x10 bits clear, which gives
    // "Function set: 4-bit, 2 lines, 5x8 dots".
    switch (in.opcode) {
    case FUNCTION_SET:
        return QStringLiteral("Function set: %1, %2, %3")
            .arg(flag(in, DATA_8BIT, "8-bit", "4-bit"), flag(in, TWO_LINES, "2 lines", "1 line"),
                 flag(in, FONT_5X10, "5x10 dots", "5x8 dots"));
    case SHIFT:
        return QStringLiteral("Shift %1 %2")
            .arg(flag(in, SHIFT_DISPLAY, "display", "cursor"), flag(in, SHIFT_RIGHT, "right", "left"));
    case DISPLAY_CTRL:
        return QStringLiteral("Display %1, cursor %2, blink %3")
            .arg(onOff(in.has(DISPLAY_ON)), onOff(in.has(CURSOR_ON)), onOff(in.has(BLINK_ON)));
    case ENTRY_MODE:
        return QStringLiteral("Entry mode: %1, %2")
            .arg(flag(in, ENTRY_INC, "increment", "decrement"), flag(in, ENTRY_SHIFT, "display shift", "no shift"));
    case RETURN_HOME:
        return QStringLiteral("Return home");
    case CLEAR_DISPLAY:
        return QStringLiteral("Clear display");
    }
    // Reached for an opcode that none of the cases names; instruction() still appends the byte, so
    // the log shows what was sent.
    return QStringLiteral("No instruction");
}

QString instruction(uint8_t value)
{
    // The address instructions show only their decoded argument: 0xC0 becomes "Set DDRAM address
    // 0x40". The others get the whole byte in brackets, as in "Clear display (0x01)".
    const sim::Instruction in = sim::decodeInstruction(value);
    if (in.opcode == SET_DDRAM)
        return QStringLiteral("Set DDRAM address 0x%1").arg(hexDigits(in.arguments));
    if (in.opcode == SET_CGRAM)
        return QStringLiteral("Set CGRAM address 0x%1").arg(hexDigits(in.arguments));
    return instructionWords(in) + QStringLiteral(" (0x%1)").arg(hexDigits(value));
}

// A pattern line of CGRAM in dots, '#' lit: "#.#.#".
QString patternDots(uint8_t value)
{
    // A character cell is five dots wide, so only bits 4 to 0 are drawn, the leftmost dot first:
    // 0x15 is 10101 and gives "#.#.#". Bits 5 to 7 do not show here, but the callers print the
    // full byte beside the dots.
    QString dots;
    for (int bit = 4; bit >= 0; --bit)
        dots += value & (1 << bit) ? QLatin1Char('#') : QLatin1Char('.');
    return dots;
}

// A character code in words: "'A'", "CGRAM character 3", "undefined code".
QString characterWords(uint8_t value, sim::RomCode rom)
{
    // CGRAM codes are sorted out before the ROM is asked, since their shape is whatever the
    // program loaded. The mask leaves one of the eight patterns, 0 to 7.
    if (CharacterRom::isCgram(value))
        return QStringLiteral("CGRAM character %1").arg(value & 0x07);
    if (CharacterRom::isDefined(value, rom))
        return QStringLiteral("'%1'").arg(CharacterRom::text(value, rom));
    return QStringLiteral("undefined code");
}

QString written(uint8_t value, const sim::Hd44780::RamAddress &at, sim::RomCode rom)
{
    if (at.cgram)
        return QStringLiteral("Write pattern %1 (0x%2) at CGRAM 0x%3")
            .arg(patternDots(value), hexDigits(value), hexDigits(at.address));
    return QStringLiteral("Write %1 (0x%2) at 0x%3").arg(characterWords(value, rom), hexDigits(value),
                                                        hexDigits(at.address));
}

QString seconds(sim::Nanos t)
{
    // Six decimals round the time to a microsecond: 1400000 ns gives "0.001400".
    return QString::number(double(t) / 1e9, 'f', 6);
}

QString microseconds(sim::Nanos t)
{
    // Three decimals keep the single nanoseconds: 120000 ns gives "120.000".
    return QString::number(double(t) / 1e3, 'f', 3);
}

QString nibbleWords(sim::Hd44780::Nibble nibble)
{
    switch (nibble) {
    case sim::Hd44780::Nibble::High:
        return QStringLiteral("high nibble");
    case sim::Hd44780::Nibble::Low:
        return QStringLiteral("low nibble");
    case sim::Hd44780::Nibble::Byte:
        break;
    }
    // Byte leaves the switch and ends here: a transfer in one strobe has no half to name.
    return QStringLiteral("strobe");
}

// A rule's name in the JSON report, and what breaking it means in the log.
struct RuleWords {
    const char *name;
    const char *broken;
};

// The one table for both outputs: ruleName() takes the name for the report, violationMark() the
// phrase for the log. Both point to string literals, so the result may be copied and kept.
RuleWords words(sim::Hd44780::Rule rule)
{
    using Rule = sim::Hd44780::Rule;
    switch (rule) {
    case Rule::Busy:
        return {"busy", "while the controller was busy"};
    case Rule::EnablePulse:
        return {"enable-pulse", "enable pulse too short"};
    case Rule::EnableCycle:
        return {"enable-cycle", "enable cycle too short"};
    case Rule::AddressSetup:
        return {"address-setup", "RS or R/W not set up before E rose"};
    case Rule::DataSetup:
        return {"data-setup", "data lines not set up before E fell"};
    case Rule::Hold:
        break;
    }
    return {"hold", "lines not held after E fell"};
}

// The mark of one violation on its operation's line: what broke, at which
// strobe and when, and by how much.
QString violationMark(const sim::Hd44780::Operation &op, const sim::Hd44780::Violation &v)
{
    const QString where = QStringLiteral("%1 at %2 s").arg(nibbleWords(v.nibble), seconds(v.time));
    // A busy violation is measured against the end of the running instruction, not a fixed
    // minimum: a strobe at 0.001400 s with the controller busy until 0.001520 s is 120.000 us
    // early.
    if (v.rule == sim::Hd44780::Rule::Busy)
        return QStringLiteral("%1 %2: %3, %4 us early (%5 until %6 s)")
            .arg(QLatin1String(op.read ? "read" : "sent"), QLatin1String(words(v.rule).broken), where,
                 microseconds(v.shortBy), executionText(v.busyWith), seconds(v.busyWith.until));
    return QStringLiteral("%1: %2, %3 us short of %4 us")
        .arg(QLatin1String(words(v.rule).broken), where, microseconds(v.shortBy),
             microseconds(sim::Hd44780::minimum(v.rule)));
}

QString read(const sim::Hd44780::Operation &op, sim::RomCode rom)
{
    // With RS low the byte holds the busy flag in bit 7 and the address counter in bits 6 to 0:
    // 0x85 reads as busy, address 0x05. The byte does not tell which RAM the counter points into,
    // so that comes from counterAfter.
    if (!op.rs)
        return QStringLiteral("Read busy flag: %1, %2address 0x%3")
            .arg(QLatin1String(op.value & 0x80 ? "busy" : "not busy"),
                 QLatin1String(op.counterAfter.cgram ? "CGRAM " : ""), hexDigits(op.value & 0x7F));
    if (op.dataAt.cgram)
        return QStringLiteral("Read pattern %1 (0x%2) from CGRAM 0x%3")
            .arg(patternDots(op.value), hexDigits(op.value), hexDigits(op.dataAt.address));
    return QStringLiteral("Read %1 (0x%2) from DDRAM 0x%3")
        .arg(characterWords(op.value, rom), hexDigits(op.value), hexDigits(op.dataAt.address));
}

}  // namespace

QString operationText(const sim::Hd44780::Operation &op, sim::RomCode rom)
{
    // Reads are split off first, as read() makes its own distinction by RS; for a write, RS high
    // means data and RS low an instruction.
    if (op.read)
        return read(op, rom);
    return op.rs ? written(op.value, op.dataAt, rom) : instruction(op.value);
}

QString executionText(const sim::Hd44780::Execution &e)
{
    if (!e.rs)
        return instruction(e.value);
    // Data is given as a bare byte, without the character of a ROM, because this function is not
    // told which ROM is fitted.
    return QStringLiteral("%1 0x%2").arg(QLatin1String(e.read ? "Read" : "Write"), hexDigits(e.value));
}

QString ruleName(sim::Hd44780::Rule rule)
{
    return QLatin1String(words(rule).name);
}

QString kindName(sim::Hd44780::Kind kind)
{
    switch (kind) {
    case sim::Hd44780::Kind::Busy:
        return QStringLiteral("busy");
    case sim::Hd44780::Kind::Strobe:
        return QStringLiteral("strobe");
    case sim::Hd44780::Kind::Setup:
        break;
    }
    return QStringLiteral("setup");
}

QString nibbleName(sim::Hd44780::Nibble nibble)
{
    // The report's "high" and "low" are the first words of the log's phrases, so rewording
    // nibbleWords() changes the report too. Byte is answered apart, since its phrase would give
    // "strobe".
    return nibble == sim::Hd44780::Nibble::Byte ? QStringLiteral("byte") : nibbleWords(nibble).section(' ', 0, 0);
}

QString logLine(const sim::Hd44780::Operation &op, sim::RomCode rom)
{
    // The width of 10 keeps the texts in one column up to 999.999999 s; later times push their
    // line to the right.
    QString text = QStringLiteral("%1 s  %2").arg(op.time / 1e9, 10, 'f', 6).arg(operationText(op, rom));
    for (const sim::Hd44780::Violation &v : op.violations)
        text += QStringLiteral("  <- ") + violationMark(op, v);
    // The detailed marks already say what broke, so the general ones below are left out. Without
    // this return a violation would be told twice.
    if (!op.violations.empty())
        return text;
    // An operation that tells only that it broke a rule.
    if (op.early)
        text += op.read ? QStringLiteral("  <- read while the controller was busy")
                        : QStringLiteral("  <- sent while the controller was busy");
    if (op.strobeViolation)
        text += QStringLiteral("  <- enable strobe too short or lines not set up in time");
    return text;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}
