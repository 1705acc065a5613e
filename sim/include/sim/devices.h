// SPDX-License-Identifier: MIT
#ifndef SIM_DEVICES_H
#define SIM_DEVICES_H

#include "sim/hd44780model.h"

#include "lcd/backpack.h"

#include <cstdint>
#include <memory>

namespace sim {

// A slave on a simulated bus line: it acknowledges its address and takes or
// gives the data bytes of a message one at a time.
class Device
{
public:
    virtual ~Device() = default;
    virtual std::unique_ptr<Device> clone() const = 0;
    virtual void sendByte(uint8_t byte, Nanos t) = 0;
    virtual uint8_t receiveByte() = 0;
    // Power lost and back at time t: the state of a new device.
    virtual void powerCycle(Nanos) {}
};

// PCF8574: an 8-bit quasi-bidirectional latch. Send Byte sets all pins at
// once; Receive Byte reads their levels. After power-on every pin is high.
class Pcf8574 : public Device
{
public:
    std::unique_ptr<Device> clone() const override { return std::make_unique<Pcf8574>(*this); }
    void sendByte(uint8_t byte, Nanos t) override;
    uint8_t receiveByte() override { return latch; }
    void powerCycle(Nanos t) override;
    uint8_t pins() const { return latch; }

protected:
    virtual void pinsChanged(Nanos) {}

private:
    uint8_t latch = 0xFF;
};

// An LCD1602 module with a PCF8574 backpack, wired as lcd/backpack.h names
// it: RS, R/W, E, the backlight transistor, and P4 to P7 on DB4 to DB7.
// DB0 to DB3 are not connected and read 0.
class Lcd1602Module : public Pcf8574
{
public:
    Lcd1602Module();
    std::unique_ptr<Device> clone() const override { return std::make_unique<Lcd1602Module>(*this); }

    const Hd44780 &controller() const { return lcd; }
    // The controller keeps only its latest `operations` (0: all).
    void limitHistory(std::size_t operations) { lcd.setHistoryLimit(operations); }
    bool backlight() const { return pins() & backpack::BACKLIGHT; }
    // Shorthand for controller().row(r).
    std::string row(int r) const { return lcd.row(r); }
    void powerCycle(Nanos t) override;

protected:
    void pinsChanged(Nanos t) override;

private:
    Hd44780 lcd;
};

// Any other device: acknowledges Send Byte and answers Receive Byte with a
// fixed byte.
class Responder : public Device
{
public:
    explicit Responder(uint8_t answer) : answer(answer) {}
    std::unique_ptr<Device> clone() const override { return std::make_unique<Responder>(*this); }
    void sendByte(uint8_t, Nanos) override {}
    uint8_t receiveByte() override { return answer; }

private:
    uint8_t answer;
};

}  // namespace sim

#endif
