// SPDX-License-Identifier: MIT
#ifndef SIM_DEVICES_H
#define SIM_DEVICES_H

#include "sim/hd44780model.h"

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
    // A message to the device begins at time t (a START or a repeated
    // START and its address): a device with registers takes the first byte
    // written after it as a register's address. Whether the device
    // acknowledges a message in that direction (a write-only chip leaves a
    // read unanswered).
    virtual void start(bool, Nanos) {}
    virtual bool acknowledges(bool) const { return true; }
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

// The display module whatever its interface: a controller and the glass
// it drives. The interface of each family (an expander's pins, a serial
// controller's bytes) is the device's own.
class DisplayModule
{
public:
    // Told of the module as it is when the watching begins, then of each
    // change of its pins or its bytes (a transfer's byte, a button, its
    // power lost and back) as it happens, under the bus's lock: what
    // follows the glass looks at the module then. `reset`: the module has
    // just come back from a loss of power.
    class Watcher
    {
    public:
        virtual ~Watcher() = default;
        virtual void begin(const DisplayModule &module) = 0;
        virtual void changed(const DisplayModule &module, Nanos t, bool reset) = 0;
    };

    virtual ~DisplayModule() = default;

    // The family's name as the virtual display's --module takes it.
    virtual const char *family() const = 0;
    const Hd44780 &controller() const { return lcd; }
    const Glass &glass() const { return glassSize; }
    // The controller keeps only its latest `operations` (0: all).
    void limitHistory(std::size_t operations) { lcd.setHistoryLimit(operations); }
    virtual bool backlight() const = 0;
    // An RGB backlight's colour as 0xRRGGBB, each channel as bright as it
    // shines; -1 for a backlight that is only on or off.
    virtual int backlightColour() const { return -1; }
    // The module's buttons, and those held down now (bit i: button i).
    virtual std::vector<std::string> buttonNames() const { return {}; }
    virtual unsigned buttonsPressed() const { return 0; }
    // Holds button `button` (its index in buttonNames()) down or lets it go at time t.
    virtual void pressButton(int, bool, Nanos) {}
    // How the module's lines are wired to its interface, in the notation of
    // lcd/backpack.h; empty where the controller takes bytes itself.
    virtual std::string wiring() const { return {}; }
    // Times the controller began to drive a data line that the interface
    // drove the other way: a read cycle whose data pins were not released
    // first, so that the two fought over the line.
    int pinConflicts() const { return conflicts; }
    // What the module's glass shows: controller().row(r, glass()), and the
    // cursor's place on it.
    std::string row(int r) const { return lcd.row(r, glassSize); }
    int cursorRow() const { return lcd.cursorRow(glassSize); }
    int cursorColumn() const { return lcd.cursorColumn(glassSize); }

    // The one that is told of the module's changes from now on (nullptr:
    // none). A copy of the module has none.
    void setWatcher(Watcher *w);

protected:
    DisplayModule(Glass glass, RomCode rom, Hd44780::ExecutionTimes times = Hd44780::ExecutionTimes());
    // Power lost and back: the controller resets itself, keeping its ROM
    // and the model its bound on the history.
    void resetController();
    // Whether the two sides drive a data line against each other now.
    void noteConflict(bool now)
    {
        conflicts += now && !conflicting;
        conflicting = now;
    }
    void tellWatcher(Nanos t, bool reset);

    Hd44780 lcd;

private:
    Glass glassSize;
    int conflicts = 0;
    bool conflicting = false;
    struct WatcherSlot {
        WatcherSlot() = default;
        WatcherSlot(const WatcherSlot &) {}
        WatcherSlot &operator=(const WatcherSlot &) { return *this; }
        Watcher *watcher = nullptr;
    } watcher;
};

// An LCD1602 module with a PCF8574 backpack, wired as its Backpack says (by
// default as lcd/backpack.h names it: RS, R/W, E, the backlight transistor,
// and P4 to P7 on DB4 to DB7). DB0 to DB3 are not connected and read high,
// as the controller's pull-ups hold them. In a read cycle the controller
// drives DB4 to DB7 while E is high, and their pins read what it drives; a
// pin written 0 reads 0, and a data line stuck at a level reads that level.
class Lcd1602Module : public Pcf8574, public DisplayModule
{
public:
    explicit Lcd1602Module(Glass glass = Glass(), RomCode rom = RomCode::A00, Backpack board = Backpack());
    std::unique_ptr<Device> clone() const override { return std::make_unique<Lcd1602Module>(*this); }

    const char *family() const override { return "pcf8574"; }
    const Backpack &backpack() const { return board; }
    std::string wiring() const override { return backpack::notation(board.wiring); }
    bool backlight() const override
    {
        return board.moduleFitted && bool(pins() & backpack::pin(board.wiring.backlight)) != board.backlightOnLow;
    }
    void powerCycle(Nanos t) override;

protected:
    void pinsChanged(Nanos t) override;
    uint8_t levels(Nanos t) override;

private:
    // The expander bits of data lines that are stuck, low or high.
    uint8_t stuckPins(uint8_t lines) const;
    void noteConflict(Nanos t);

    Backpack board;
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
