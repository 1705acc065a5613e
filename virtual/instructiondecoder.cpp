// SPDX-License-Identifier: MIT
#include "instructiondecoder.h"

#include "characterrom.h"
#include "lcd/hd44780.h"

using namespace hd44780;

namespace {

// At least two digits; only the digits are upper-cased, not the prefix: 10 gives 0x0A.
QString hex(int value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

}  // namespace

InstructionDecoder::InstructionDecoder()
{
    // Only its address counter and modes matter: a log that runs for hours
    // must not keep a second history of every operation.
    controller.setHistoryLimit(1);
}

// The operations must come in the order in which they were executed: each one is replayed and
// moves the state that the next one is described with. One left out can make later addresses
// wrong.
InstructionDecoder::Entry InstructionDecoder::decode(const sim::Hd44780::Operation &op)
{
    // The text comes before the replay: a character is reported at the address it was written to,
    // and the replay steps the address counter past it.
    Entry e{op.time, op.rs ? character(op.value) : instruction(op.value), op.early, op.rushed};
    replay(op);
    return e;
}

QString InstructionDecoder::line(const Entry &entry)
{
    // The time is in nanoseconds: 1234567000 gives 1.234567, padded on the left to ten characters
    // so that the texts line up.
    QString text = QStringLiteral("%1 s  %2").arg(entry.time / 1e9, 10, 'f', 6).arg(entry.text);
    if (entry.early)
        text += QStringLiteral("  <- sent while the controller was busy");
    if (entry.rushed)
        text += QStringLiteral("  <- enable strobe too short or lines not set up in time");
    return text;
}

// Feeds the operation to the decoder's controller as one byte in 8-bit mode
// or as two nibbles in 4-bit mode, as the real one received it.
void InstructionDecoder::replay(const sim::Hd44780::Operation &op)
{
    // One enable strobe: E goes high, then low, with the same data and R/W low for a write. Both
    // edges carry the operation's own time.
    auto strobe = [&](uint8_t db) {
        controller.pins(op.rs, false, true, db, op.time);
        controller.pins(op.rs, false, false, db, op.time);
    };
    // The mode is the one in force before this operation, as left by the earlier ones. In 4-bit
    // mode 0x41 goes in as 0x40, then 0x10: the high nibble first, each on the upper four lines.
    if (controller.eightBit()) {
        strobe(op.value);
    } else {
        strobe(op.value & 0xF0);
        strobe(uint8_t(op.value << 4));
    }
}

// The highest bit set selects the instruction and the bits below it are its operands, so the tests
// must run from the top bit down. 0xC0 also has the CGRAM bit set, but is Set DDRAM address 0x40.
QString InstructionDecoder::instruction(uint8_t v) const
{
    if (v & SET_DDRAM)
        return QStringLiteral("Set DDRAM address %1").arg(hex(v & 0x7F));
    if (v & SET_CGRAM)
        return QStringLiteral("Set CGRAM address %1").arg(hex(v & 0x3F));

    QString text;
    if (v & FUNCTION_SET) {
        // 0x28 reads as 4-bit, 2 lines, 5x8 dots.
        text = QStringLiteral("Function set: %1, %2, %3")
                   .arg(v & DATA_8BIT ? QStringLiteral("8-bit") : QStringLiteral("4-bit"),
                        v & TWO_LINES ? QStringLiteral("2 lines") : QStringLiteral("1 line"),
                        v & FONT_5X10 ? QStringLiteral("5x10 dots") : QStringLiteral("5x8 dots"));
    } else if (v & SHIFT) {
        text = QStringLiteral("Shift %1 %2")
                   .arg(v & SHIFT_DISPLAY ? QStringLiteral("display") : QStringLiteral("cursor"),
                        v & SHIFT_RIGHT ? QStringLiteral("right") : QStringLiteral("left"));
    } else if (v & DISPLAY_CTRL) {
        // 0x0C reads as display on, cursor off, blink off.
        text = QStringLiteral("Display %1, cursor %2, blink %3")
                   .arg(onOff(v & DISPLAY_ON), onOff(v & CURSOR_ON), onOff(v & BLINK_ON));
    } else if (v & ENTRY_MODE) {
        text = QStringLiteral("Entry mode: %1, %2")
                   .arg(v & ENTRY_INC ? QStringLiteral("increment") : QStringLiteral("decrement"),
                        v & ENTRY_SHIFT ? QStringLiteral("display shift") : QStringLiteral("no shift"));
    } else if (v & RETURN_HOME) {
        text = QStringLiteral("Return home");
    } else if (v & CLEAR_DISPLAY) {
        text = QStringLiteral("Clear display");
    } else {
        text = QStringLiteral("No instruction");
    }
    return text + QStringLiteral(" (%1)").arg(hex(v));
}

QString InstructionDecoder::character(uint8_t v) const
{
    // After a Set CGRAM address, data bytes are rows of a pattern and not character codes, which
    // only the replayed controller's state can tell.
    if (controller.addressingCgram()) {
        QString dots;
        // Bit 4 is the leftmost dot, so 0x11 gives "#...#"; the upper three bits are not drawn.
        for (int bit = 4; bit >= 0; --bit)
            dots += v & (1 << bit) ? QLatin1Char('#') : QLatin1Char('.');
        return QStringLiteral("Write pattern %1 (%2) at CGRAM %3")
            .arg(dots, hex(v), hex(controller.addressCounter()));
    }
    QString what;
    // Codes 8 to 15 mirror 0 to 7, so 0x09 is named as character 1.
    if (CharacterRom::isCgram(v))
        what = QStringLiteral("CGRAM character %1").arg(v & 0x07);
    else if (CharacterRom::isDefined(v))
        what = QStringLiteral("'%1'").arg(CharacterRom::text(v));
    else
        what = QStringLiteral("undefined code");
    return QStringLiteral("Write %1 (%2) at %3").arg(what, hex(v), hex(controller.addressCounter()));
}
