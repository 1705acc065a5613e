// SPDX-License-Identifier: MIT
#ifndef SIM_DEVICES_H
#define SIM_DEVICES_H

#include "sim/hd44780model.h"
#include "sim/history.h"

#include "lcd/backpack.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// A slave on a simulated bus line: it acknowledges its address and takes or
// gives the data bytes of a message one at a time.
class Device
{
public:
    virtual ~Device() = default;
    virtual std::unique_ptr<Device> clone() const = 0;
    virtual void sendByte(uint8_t byte, Nanos t) = 0;
    virtual uint8_t receiveByte(Nanos t) = 0;
    // Power lost and back at time t: the state of a new device.
    virtual void powerCycle(Nanos) {}
};

// PCF8574: an 8-bit quasi-bidirectional latch. Send Byte sets all pins at
// once; Receive Byte reads their levels: a pin written 1 is only pulled up
// and reads what drives it from outside, a pin written 0 reads 0. After
// power-on every pin is high.
class Pcf8574 : public Device
{
public:
    std::unique_ptr<Device> clone() const override { return std::make_unique<Pcf8574>(*this); }
    void sendByte(uint8_t byte, Nanos t) override;
    uint8_t receiveByte(Nanos t) override { return levels(t); }
    // Receive Byte at the instant the pins were last written.
    uint8_t receiveByte() { return receiveByte(changedAt); }
    void powerCycle(Nanos t) override;
    uint8_t pins() const { return latch; }

protected:
    virtual void pinsChanged(Nanos) {}
    // The level of each pin at time t: with nothing on them, the latch.
    virtual uint8_t levels(Nanos) { return latch; }

private:
    uint8_t latch = 0xFF;
    Nanos changedAt = Hd44780::LONG_AGO;
};

// How a backpack joins the expander's pins to the display module, and what
// may be wrong with it.
struct Backpack {
    backpack::Wiring wiring = backpack::COMMON_WIRING;
    // The module's R/W is tied to ground: the controller sees only write
    // cycles, and the expander's R/W pin is open.
    bool rwGrounded = false;
    // No module on the backpack: nothing but the expander on its pins.
    bool moduleFitted = true;
    // Data lines held at one level whatever drives them (a solder bridge to
    // ground or to the supply), as bits of DB0 to DB7; only DB4 to DB7 are
    // wired.
    uint8_t stuckLow = 0;
    uint8_t stuckHigh = 0;
    // The backlight is on while its pin is low (a PNP transistor), not
    // while it is high.
    bool backlightOnLow = false;
    // The backlight transistor's base loads its pin: written high, it reads
    // low, as on the commonest board.
    bool backlightLoad = false;
};

// An LCD1602 module with a PCF8574 backpack, wired as its Backpack says (by
// default as lcd/backpack.h names it: RS, R/W, E, the backlight transistor,
// and P4 to P7 on DB4 to DB7). DB0 to DB3 are not connected and read 0. In
// a read cycle the controller drives DB4 to DB7 while E is high, and their
// pins read what it drives; a pin written 0 reads 0, and a data line stuck
// at a level reads that level.
class Lcd1602Module : public Pcf8574
{
public:
    // What the glass shows, as far as the eye tells one state from another:
    // the codes of each row's visible cells (blank while the display is
    // off), the cursor and the backlight; and since when it shows them.
    struct Shown {
        Nanos since = 0;
        std::vector<std::string> rows;
        bool displayOn = false;
        bool backlight = false;
        bool cursorOn = false;      // the underline; both off while the display is
        bool blinkOn = false;
        int cursorRow = -1;         // -1: outside the glass, or no cursor shown
        int cursorColumn = -1;

        // The same state, whenever it began.
        bool sameAs(const Shown &other) const;
    };
    // A state counts as shown once the glass has held it this long; the
    // liquid crystal itself takes longer than that to follow a change.
    static constexpr Nanos SETTLE_TIME = 20000000;

    explicit Lcd1602Module(Glass glass = Glass(), RomCode rom = RomCode::A00, Backpack board = Backpack());
    std::unique_ptr<Device> clone() const override { return std::make_unique<Lcd1602Module>(*this); }

    const Hd44780 &controller() const { return lcd; }
    const Glass &glass() const { return glassSize; }
    const Backpack &backpack() const { return board; }
    // The controller keeps only its latest `operations` (0: all), and the
    // module as many of its settled states.
    void limitHistory(std::size_t operations)
    {
        lcd.setHistoryLimit(operations);
        settled.setLimit(operations);
    }
    bool backlight() const
    {
        return board.moduleFitted && bool(pins() & backpack::pin(board.wiring.backlight)) != board.backlightOnLow;
    }
    // Times the controller began to drive a data line high that the
    // expander held low: a read cycle whose data pins were not written 1
    // first, so that the two fought over the line.
    int pinConflicts() const { return conflicts; }
    // What the module's glass shows: controller().row(r, glass()), and the
    // cursor's place on it.
    std::string row(int r) const { return lcd.row(r, glassSize); }
    int cursorRow() const { return lcd.cursorRow(glassSize); }
    int cursorColumn() const { return lcd.cursorColumn(glassSize); }
    void powerCycle(Nanos t) override;

    // What the glass shows now, and since when.
    const Shown &shownNow() const { return current; }
    // The states that the glass held for SETTLE_TIME or longer and then
    // left, oldest first, each unlike the one before: appends those from
    // number `from` (counted since the module was made) on to `out`, and
    // gives how many of them were no longer kept.
    std::uint64_t settledSince(std::uint64_t from, std::vector<Shown> &out) const { return settled.since(from, out); }

protected:
    void pinsChanged(Nanos t) override;
    uint8_t levels(Nanos t) override;

private:
    // The expander bits of data lines that are stuck, low or high.
    uint8_t stuckPins(uint8_t lines) const;
    void noteConflict(Nanos t);
    Shown look() const;
    void followGlass(Nanos t, bool changed);

    Glass glassSize;
    Backpack board;
    Hd44780 lcd;
    int conflicts = 0;
    bool conflicting = false;
    Shown current;
    History<Shown> settled;
    std::uint64_t seenOperations = 0;   // the controller's operation count when the glass was last looked at
    bool seenBacklight = false;
};

// Any other device: acknowledges Send Byte and answers Receive Byte with a
// fixed byte.
class Responder : public Device
{
public:
    explicit Responder(uint8_t answer) : answer(answer) {}
    std::unique_ptr<Device> clone() const override { return std::make_unique<Responder>(*this); }
    void sendByte(uint8_t, Nanos) override {}
    uint8_t receiveByte(Nanos) override { return answer; }

private:
    uint8_t answer;
};

}  // namespace sim

#endif
