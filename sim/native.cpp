// SPDX-License-Identifier: MIT
// The controllers that take the HD44780's instruction set over I2C, and
// the LED driver of the RGB modules built with them.
#include "sim/modules.h"

namespace sim {

namespace {

constexpr Nanos US = 1000;

// The control byte in front of the data bytes.
constexpr uint8_t CONTROL_CO = 0x80;    // Co: a data byte, then another control byte
constexpr uint8_t CONTROL_RS = 0x40;    // RS: the data bytes are characters

// Execution times at each datasheet's typical oscillator frequency.
// AiP31068: the HD44780's instruction table, 37 us and 1.52 ms.
constexpr Hd44780::ExecutionTimes AIP31068_TIMES{37 * US, 1520 * US, false};
// ST7032 at 380 kHz: 26.3 us, Clear Display and Return Home 1.08 ms.
constexpr Hd44780::ExecutionTimes ST7032_TIMES{26300, 1080 * US, false};

// The ST7032's Function Set bit IS: instruction table 1, the extended set.
constexpr uint8_t FUNCTION_IS = 0x01;
// Instruction table 1 (IS set).
constexpr uint8_t OSC_FREQUENCY = 0x10;     // BS, F2-F0: bias and internal oscillator
constexpr uint8_t SET_ICON_ADDRESS = 0x40;  // AC3-AC0
constexpr uint8_t POWER_ICON_CONTRAST = 0x50;   // Ion, Bon, C5-C4
constexpr uint8_t POWER_ICON_ON = 0x08;
constexpr uint8_t POWER_BOOSTER_ON = 0x04;
constexpr uint8_t FOLLOWER_CONTROL = 0x60;  // Fon, Rab2-Rab0
constexpr uint8_t FOLLOWER_ON = 0x08;
constexpr uint8_t CONTRAST_SET = 0x70;      // C3-C0
// Icon RAM holds 5 bits at each address.
constexpr uint8_t ICON_BITS = 0x1F;

// PCA9633 registers and fields.
constexpr int MODE1 = 0x00;
constexpr uint8_t MODE1_SLEEP = 0x10;       // oscillator off
constexpr uint8_t MODE1_AI_BITS = 0xE0;     // the auto-increment flags, read-only here
constexpr int MODE2 = 0x01;
constexpr uint8_t MODE2_DMBLNK = 0x20;      // GRPPWM blinks instead of dimming
constexpr int PWM0 = 0x02;
constexpr int GRPPWM = 0x06;
constexpr int GRPFREQ = 0x07;
constexpr int LEDOUT = 0x08;
constexpr int ALLCALLADR = 0x0C;
constexpr uint8_t CONTROL_AI = 0xE0;        // AI2-AI0
constexpr uint8_t CONTROL_ADDRESS = 0x0F;
constexpr uint8_t AI_ALL = 0x80;
constexpr uint8_t AI_BRIGHTNESS = 0xA0;
constexpr uint8_t AI_GLOBAL = 0xC0;
constexpr uint8_t AI_BRIGHTNESS_GLOBAL = 0xE0;
// LEDOUT: two bits per LED.
enum LedState { LED_OFF = 0, LED_ON = 1, LED_PWM = 2, LED_PWM_GROUP = 3 };
// The modules' LEDs: PWM0 blue, PWM1 green, PWM2 red.
constexpr int BLUE_LED = 0, GREEN_LED = 1, RED_LED = 2;

}  // namespace

void Pca9633::start(bool read)
{
    controlNext = !read;
}

void Pca9633::sendByte(uint8_t byte)
{
    if (controlNext) {
        controlNext = false;
        autoIncrement = byte & CONTROL_AI;
        pointer = byte & CONTROL_ADDRESS;
        reg[MODE1] = uint8_t((reg[MODE1] & ~MODE1_AI_BITS) | autoIncrement);
        return;
    }
    if (pointer == MODE1)
        reg[MODE1] = uint8_t((byte & ~MODE1_AI_BITS) | autoIncrement);
    else if (pointer <= ALLCALLADR)
        reg[pointer] = byte;
    step();
}

uint8_t Pca9633::receiveByte()
{
    const uint8_t value = reg[pointer];
    step();
    return value;
}

// The control register's pointer after a byte, within the range that its
// auto-increment flags give.
void Pca9633::step()
{
    int first = 0, last = ALLCALLADR;
    switch (autoIncrement) {
    case AI_ALL:
        break;
    case AI_BRIGHTNESS:
        first = PWM0, last = PWM0 + 3;
        break;
    case AI_GLOBAL:
        first = GRPPWM, last = GRPFREQ;
        break;
    case AI_BRIGHTNESS_GLOBAL:
        first = PWM0, last = GRPFREQ;
        break;
    default:
        return;     // no auto-increment
    }
    pointer = pointer >= last || pointer < first ? first : pointer + 1;
}

int Pca9633::channel(int led) const
{
    const bool asleep = reg[MODE1] & MODE1_SLEEP;
    const int pwm = reg[PWM0 + led];
    switch ((reg[LEDOUT] >> (2 * led)) & 3) {
    case LED_ON:
        return 0xFF;
    case LED_PWM:
        return asleep ? 0 : pwm;
    case LED_PWM_GROUP:
        if (asleep)
            return 0;
        return reg[MODE2] & MODE2_DMBLNK ? pwm : (pwm * reg[GRPPWM] + 127) / 255;
    default:
        return 0;
    }
}

int Pca9633::colour() const
{
    return channel(RED_LED) << 16 | channel(GREEN_LED) << 8 | channel(BLUE_LED);
}

NativeModule::NativeModule(NativeController controller, Glass glass, RomCode rom, bool rgbBacklight)
    : DisplayModule(glass, rom, controller == NativeController::Aip31068 ? AIP31068_TIMES : ST7032_TIMES),
      kind(controller), rgb(rgbBacklight)
{
}

void NativeModule::powerCycle(Nanos t)
{
    const NativeController k = kind;
    const bool withLeds = rgb;
    const std::size_t history = controller().historyLimit();
    *this = NativeModule(k, glass(), controller().romCode(), withLeds);
    lcd.setHistoryLimit(history);
    tellWatcher(t, true);
}

void NativeModule::start(bool, Nanos)
{
    controlNext = true;
    lastControl = false;
}

void NativeModule::sendByte(uint8_t byte, Nanos t)
{
    if (controlNext) {
        rs = byte & CONTROL_RS;
        lastControl = !(byte & CONTROL_CO);
        controlNext = false;
        return;
    }
    take(rs, byte, t);
    controlNext = !lastControl;
    tellWatcher(t, false);
}

void NativeModule::take(bool rsHigh, uint8_t value, Nanos t)
{
    const Nanos instruction = controller().executionTimes().instruction;
    if (kind == NativeController::St7032) {
        if (rsHigh && iconAddressing) {
            iconData[iconAddress] = value & ICON_BITS;
            iconAddress = (iconAddress + 1) % ICON_RAM_SIZE;
            lcd.writeOther(true, value, t, instruction);
            return;
        }
        if (!rsHigh && is && extendedInstruction(value, t)) {
            lcd.writeOther(false, value, t, instruction);
            return;
        }
        if (!rsHigh && decodeInstruction(value).opcode == hd44780::FUNCTION_SET)
            is = value & FUNCTION_IS;
        if (!rsHigh && value >= hd44780::SET_CGRAM)
            iconAddressing = false;
    }
    lcd.write(rsHigh, value, t);
}

// An instruction of table 1: what it sets; false for one that table 1
// shares with the HD44780's set.
bool NativeModule::extendedInstruction(uint8_t value, Nanos)
{
    switch (value & 0xF0) {
    case OSC_FREQUENCY:
        osc = value & 0x0F;
        return true;
    case SET_ICON_ADDRESS:
        iconAddressing = true;
        iconAddress = value & 0x0F;
        return true;
    case POWER_ICON_CONTRAST:
        icons = value & POWER_ICON_ON;
        booster = value & POWER_BOOSTER_ON;
        contrastValue = (contrastValue & 0x0F) | (value & 0x03) << 4;
        return true;
    case FOLLOWER_CONTROL:
        follower = value & FOLLOWER_ON;
        return true;
    case CONTRAST_SET:
        contrastValue = (contrastValue & 0x30) | (value & 0x0F);
        return true;
    default:
        return false;
    }
}

void LedDriverPort::sendByte(uint8_t byte, Nanos t)
{
    module->ledDriver().sendByte(byte);
    module->ledsChanged(t);
}

}  // namespace sim
