// SPDX-License-Identifier: MIT
#include "checker.h"

#include "chipfamily.h"
#include "controllertest.h"
#include "pintest.h"
#include "wiringtext.h"

#include "i2c/i2cbus.h"
#include "i2c/pcf8574.h"
#include "lcd/hd44780.h"
#include "lcd/hex.h"
#include "lcd/lcd1602.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// The wirings found on sold backpacks, the common one first: the others
// are driven only with --all-wirings.
const backpack::Wiring WIRINGS[] = {backpack::COMMON_WIRING, backpack::DATA_LOW_WIRING};

// The datasheet's execution time of Clear Display at 270 kHz.
constexpr double CLEAR_DISPLAY_MS = 1.52;

constexpr int BLINKS = 3;
constexpr long BLINK_HALF_PERIOD_MS = 300;

// The module's pins of its data lines DB4 to DB7.
constexpr int MODULE_PIN_DB4 = 11;

const char CONTRAST_HINT[] = "if the glass shows nothing, turn the contrast potentiometer until the blocks of "
                             "row 0 just appear, then back a little";
const char WORKING_MESSAGE[] = "lcd1602-check OK";
// What the glass shows when the controller did not answer reads: if the
// user sees it, writes reach the module.
const char UNREAD_MESSAGE[] = "lcd1602-check\nwrites only";

// One line of the report, out at once: a wiring is said before it is driven.
void say(const std::string &text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

std::string hexAddress(int address)
{
    return "0x" + lcd::hex(unsigned(address));
}

// The pins set in a mask, each with its line in the wiring: "P5 (DB5)".
std::string pinList(uint8_t pins, const backpack::Wiring &wiring)
{
    std::string text;
    for (int p = 0; p < 8; ++p)
        if (pins & backpack::pin(p))
            text += (text.empty() ? "P" : ", P") + std::to_string(p) + " (" + lineOnPin(wiring, p) + ")";
    return text;
}

// The data lines set in a mask of DB4 to DB7: "DB5, DB6".
std::string dataLines(uint8_t lines)
{
    std::string text;
    for (int db = 4; db < 8; ++db)
        if (lines & (1 << db))
            text += (text.empty() ? "DB" : ", DB") + std::to_string(db);
    return text;
}

void sleepMillis(long ms)
{
    const timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

// Where the fix for a device file that cannot be opened lies.
std::string openFix(int error)
{
    if (error == EACCES)
        return "the device file belongs to the group i2c: join it with sudo usermod -aG i2c \"$USER\", "
               "then log out and in again";
    if (error == ENOENT)
        return "the device file appears once the i2c-dev module is loaded: sudo modprobe i2c-dev "
               "(on a Raspberry Pi, enable I2C first with raspi-config, Interface Options)";
    return "";
}

}  // namespace

Checker::Checker(const CheckOptions &options) : options(options)
{
}

int Checker::run()
{
    say("lcd1602-check " LCD1602_VERSION ": an LCD1602 module behind a PCF8574 I2C backpack, read back through it");
    if (options.line >= 0) {
        checkLine(options.line);
    } else {
        const std::vector<i2cbus::Line> lines = i2cbus::lines();
        if (lines.empty()) {
            say(std::string("No I2C bus line in ") + i2cbus::CLASS_DIR);
            note(NoLine, "no I2C bus line: load the i2c-dev module (sudo modprobe i2c-dev); on a Raspberry Pi, "
                         "enable I2C first (raspi-config, Interface Options)");
        }
        for (const i2cbus::Line &line : lines) {
            say("Bus line " + std::to_string(line.number) + ": " + line.name);
            checkLine(line.number);
        }
    }
    say("Verdict: " + verdict + ".");
    return best == Works ? 0 : 1;
}

void Checker::checkLine(int line)
{
    const std::string path = i2cbus::devicePath(line);
    const int file = i2cbus::open(line);
    if (file < 0) {
        const int error = errno;
        say("  cannot open " + path + ": " + std::strerror(error));
        const std::string fix = openFix(error);
        if (!fix.empty())
            say("  " + fix);
        note(CannotOpen, path + " cannot be opened (" + std::strerror(error) + ")" + (fix.empty() ? "" : ": " + fix));
        return;
    }
    say("  probing " + probedAddresses() + " on " + path + " with one read each");
    std::vector<int> answering;
    for (int address : options.addresses) {
        if (!i2cbus::probe(file, address))
            continue;
        say("  " + hexAddress(address) + " answers: " + chipFamily(address));
        answering.push_back(address);
    }
    close(file);
    if (answering.empty()) {
        say("  nothing answers");
        note(NothingAnswers, "nothing answers at " + probedAddresses() + " on " + path
                                 + ": check the backpack's power (VCC and GND) and its SDA and SCL wires; "
                                   "i2cdetect -y " + std::to_string(line) + " lists what answers");
    }
    for (int address : answering)
        checkAddress(line, address);
}

void Checker::checkAddress(int line, int address)
{
    const std::string where = hexAddress(address) + " on " + i2cbus::devicePath(line);
    say(where + ":");
    pcf8574 wire(line, address);
    if (!wire.get_isconnected()) {
        note(TransferFailed, "the device at " + where + " cannot be opened or selected (see above)");
        return;
    }
    const PinFindings pins = testPins(wire);
    const backpack::Wiring *likely = likelyWiring(pins.pulledLow);
    if (!reportPins(pins, likely, where))
        return;
    if (likely && *likely != backpack::COMMON_WIRING && !options.allWirings) {
        say("  the common wiring is not driven: its data pins would be held against the controller");
        note(OtherWiring, "the module at " + where + " looks wired as " + backpack::notation(*likely)
                              + ", not as the common backpack: lcd1602-check --all-wirings tests it in that wiring");
        return;
    }

    // The wiring that the pins tell first, or the common one; the others
    // only with --all-wirings.
    std::vector<backpack::Wiring> order{likely ? *likely : backpack::COMMON_WIRING};
    for (const backpack::Wiring &wiring : WIRINGS)
        if (options.allWirings && wiring != order.front())
            order.push_back(wiring);
    for (const backpack::Wiring &wiring : order) {
        if (wiring != backpack::COMMON_WIRING)
            say("  trying the wiring " + backpack::notation(wiring) + " (" + pinsInWords(wiring) + ") now");
        if (checkWiring(wire, wiring, where)) {
            if (wiring != backpack::COMMON_WIRING) {
                say("  the wiring " + backpack::notation(wiring) + " reads back; set your program to it:");
                std::fputs(wiringSettings(wiring, "    ").c_str(), stdout);
                say("    (lcd1602-typing drives the common wiring only)");
            }
            finish(wire, wiring, true);
            note(Works, wiringVerdict);
            return;
        }
        if (wiringRank != NoReads) {
            note(wiringRank, wiringVerdict);
            return;
        }
    }
    finish(wire, order.front(), false);
    note(NoReads, wiringVerdict);
}

// The one wiring sold in which the pins that a read pulled low are all
// data pins; none when no pin was pulled low, or the pins fit no wiring
// or more than one.
const backpack::Wiring *Checker::likelyWiring(uint8_t pulledLow)
{
    const backpack::Wiring *likely = nullptr;
    for (const backpack::Wiring &wiring : WIRINGS) {
        if (!pulledLow || (pulledLow & ~backpack::dataMask(wiring)))
            continue;
        if (likely)
            return nullptr;
        likely = &wiring;
    }
    return likely;
}

bool Checker::checkWiring(pcf8574 &wire, const backpack::Wiring &wiring, const std::string &where)
{
    int error = 0;
    const uint8_t stuckLow = stuckLowDataPins(wire, wiring, &error);
    if (error) {
        transferFailed(error, where);
        return false;
    }
    if (stuckLow) {
        reportStuck(stuckLow, false, wiring, where);
        return false;
    }

    say("  bringing the display up in the wiring " + backpack::notation(wiring) + " and reading it back");
    lcd1602 lcd(&wire, wiring);
    const ControllerFindings found = testController(lcd);
    reportController(found, where);
    if (wiringRank == Works && wiring != backpack::COMMON_WIRING)
        wiringVerdict = "the LCD1602 at " + where + " works in the wiring " + backpack::notation(wiring)
            + ": set your program to it (see above); " + CONTRAST_HINT;
    return wiringRank == Works;
}

bool Checker::reportPins(const PinFindings &pins, const backpack::Wiring *likely, const std::string &where)
{
    if (pins.error) {
        transferFailed(pins.error, where);
        note(wiringRank, wiringVerdict);
        return false;
    }
    if (!pins.expander) {
        say("  pins: written all low, they read 0x" + lcd::hex(pins.readLow)
            + ": a PCF8574 reads a pin written low as low, so this is no PCF8574 and no LCD backpack");
        note(NotExpander, "no LCD backpack found: the device at " + where + " answers, but not as a PCF8574 does");
        return false;
    }
    const backpack::Wiring &named = likely ? *likely : backpack::COMMON_WIRING;
    if (pins.stuckHigh) {
        reportStuck(pins.stuckHigh, true, named, where);
        note(wiringRank, wiringVerdict);
        return false;
    }
    if (!pins.pulledLow)
        say("  pins: each reads back as written, all low and all high: a PCF8574; no controller pulled a line "
            "low in a read");
    else if (likely)
        say("  pins: with all written high, " + pinList(pins.pulledLow, named)
            + " read low: data lines that the controller drives in a read, as the wiring " + backpack::notation(named)
            + " has them");
    else
        say("  pins: with all written high, " + pinList(pins.pulledLow, named)
            + " read low: no wiring sold has data lines on just these pins");
    return true;
}

void Checker::reportStuck(uint8_t stuck, bool high, const backpack::Wiring &wiring, const std::string &where)
{
    std::string lines;
    for (int p = 0; p < 8; ++p) {
        if (!(stuck & backpack::pin(p)))
            continue;
        say("  pins: " + pinList(backpack::pin(p), wiring) + " reads " + (high ? "high though written low"
                                                                              : "low though written high"));
        std::string place = "P" + std::to_string(p) + " of the expander";
        for (int i = 0; i < 4; ++i)
            if (wiring.data[i] == p)
                place += " and pin " + std::to_string(MODULE_PIN_DB4 + i) + " of the module";
        lines += (lines.empty() ? "" : "; ") + lineOnPin(wiring, p) + " stuck " + (high ? "high" : "low")
            + " (look for a solder bridge to " + (high ? "the supply" : "ground") + " or a damaged line at " + place
            + ")";
    }
    say("  the controller is not tested while a line is stuck");
    wiringRank = Faulty;
    wiringVerdict = "the module at " + where + " has " + lines;
}

void Checker::transferFailed(int error, const std::string &where)
{
    say(std::string("  a transfer failed: ") + std::strerror(error));
    wiringRank = TransferFailed;
    wiringVerdict = "the transfers to " + where + " failed (" + std::strerror(error)
        + "): check the wires and the backpack's power, then run lcd1602-check again";
}

void Checker::reportController(const ControllerFindings &found, const std::string &where)
{
    char text[200];
    if (found.busyCleared && found.busyAtFirstRead) {
        std::snprintf(text, sizeof text, "  busy flag: set right after Clear Display, still at %.2f ms, clear at "
                                         "%.2f ms (a controller at the datasheet's 270 kHz takes %.2f ms)",
                      found.setMicros / 1000.0, found.clearMicros / 1000.0, CLEAR_DISPLAY_MS);
        say(text);
    } else if (found.busyCleared) {
        std::snprintf(text, sizeof text, "  busy flag: already clear at the first read, %.2f ms after Clear Display "
                                         "(a controller at the datasheet's 270 kHz takes %.2f ms)",
                      found.clearMicros / 1000.0, CLEAR_DISPLAY_MS);
        say(text);
    } else if (!found.error) {
        std::snprintf(text, sizeof text, "  busy flag: still set %.2f ms after Clear Display, at the last of %d reads, "
                                         "which gave 0x%s",
                      found.clearMicros / 1000.0, found.busyReads, lcd::hex(unsigned(found.lastBusyRead)).c_str());
        say(text + std::string(found.lastBusyRead == 0xFF ? ": the data pins as written, nothing drives them" : ""));
    }
    if (!found.counter.empty()) {
        std::string counter;
        for (int value : found.counter)
            counter += (counter.empty() ? "0x" : ", 0x") + lcd::hex(unsigned(value));
        say("  address counter: " + counter + " after 0 to " + std::to_string(found.counter.size() - 1)
            + " characters" + (found.counterSteps() ? ": it steps" : ": it does not step as it should"));
    }
    if (found.ramBytes) {
        if (!found.ramWrong)
            say("  display RAM: the " + std::to_string(found.ramBytes)
                + " pattern bytes in DDRAM and CGRAM read back as written");
        else
            say("  display RAM: " + std::to_string(found.ramWrong) + " of " + std::to_string(found.ramBytes)
                + " pattern bytes read back wrong, the first " + found.firstWrong + "; the wrong bits are on "
                + dataLines(found.wrongLines));
    }

    if (found.error) {
        transferFailed(found.error, where);
    } else if (found.works()) {
        wiringRank = Works;
        wiringVerdict = "the LCD1602 at " + where + " works: it answers and holds what was written; " + CONTRAST_HINT;
    } else if (!found.busyCleared) {
        wiringRank = NoReads;
        wiringVerdict = "the expander at " + where
            + " answers but no controller answers reads: if the glass shows \"lcd1602-check\", the module's R/W "
              "is tied to ground (writes work, and so does lcd1602-typing); otherwise there is no module on the "
              "backpack, a broken ribbon or solder joint, or another wiring"
            + (options.allWirings ? " than those tried" : " (lcd1602-check --all-wirings tries the other one sold)");
    } else if (found.ramWrong) {
        wiringRank = Faulty;
        wiringVerdict = "the module at " + where + " answers but does not hold what was written: the bits on "
            + dataLines(found.wrongLines) + " read wrong; look at that line's solder joints and the ribbon";
    } else {
        wiringRank = Faulty;
        wiringVerdict = "the controller at " + where
            + " answers, but its address counter does not step as an HD44780's does";
    }
}

void Checker::finish(pcf8574 &wire, const backpack::Wiring &wiring, bool works)
{
    lcd1602 lcd(&wire, wiring);
    lcd.init();
    lcd.displaycontrol(hd44780::DISPLAY_ON, 0, 0);
    lcd.print(works ? WORKING_MESSAGE : UNREAD_MESSAGE);
    say("  backlight: on P" + std::to_string(wiring.backlight) + " (0x" + lcd::hex(backpack::pin(wiring.backlight))
        + "); it blinks " + std::to_string(BLINKS) + " times now");
    for (int i = 0; i < BLINKS; ++i) {
        lcd.backlight(0);
        sleepMillis(BLINK_HALF_PERIOD_MS);
        lcd.backlight(1);
        sleepMillis(BLINK_HALF_PERIOD_MS);
    }
    say(works ? std::string("  the glass shows \"") + WORKING_MESSAGE + "\" now"
              : std::string("  \"lcd1602-check\" is written to the glass: if it shows, writes reach the module"));
    if (const int error = lcd.get_wireerror())
        say(std::string("  a transfer failed: ") + std::strerror(error));
}

void Checker::note(Rank rank, const std::string &text)
{
    if (rank < best) {
        best = rank;
        verdict = text;
    }
}

// The probed addresses as ranges: "0x20-0x27 and 0x38-0x3F".
std::string Checker::probedAddresses() const
{
    std::vector<std::string> ranges;
    const std::vector<int> &a = options.addresses;
    for (std::size_t i = 0; i < a.size();) {
        std::size_t j = i;
        while (j + 1 < a.size() && a[j + 1] == a[j] + 1)
            ++j;
        ranges.push_back(i == j ? hexAddress(a[i]) : hexAddress(a[i]) + "-" + hexAddress(a[j]));
        i = j + 1;
    }
    std::string text;
    for (std::size_t k = 0; k < ranges.size(); ++k)
        text += (k == 0 ? "" : k + 1 == ranges.size() ? " and " : ", ") + ranges[k];
    return text;
}
