// SPDX-License-Identifier: MIT
#include "otherfamilies.h"

#include "modulefamily.h"
#include "transfers.h"

#include "lcd/expanders.h"
#include "lcd/hex.h"
#include "lcd/modules.h"
#include "lcd/native.h"

#include <cerrno>
#include <cstring>

namespace {

using modulefamily::Found;

std::string hexAddress(int address)
{
    return "0x" + lcd::hex(unsigned(address));
}

// The default covers Native and would also name Nothing so; the callers below pass a recognised
// family only.
std::string chipName(Found found)
{
    switch (found) {
    case Found::Mcp23008:
        return "MCP23008";
    case Found::Mcp23017:
        return "MCP23017";
    default:
        return "AiP31068 or ST7032";
    }
}

// The pins of the family's own layout, in words.
std::string layoutWords(Found found)
{
    switch (found) {
    case Found::Mcp23008:
        return "GP1 RS, GP2 E, GP3 to GP6 DB4 to DB7, GP7 the backlight (on when high), R/W tied to ground";
    case Found::Mcp23017:
        return "GPB7 RS, GPB6 R/W, GPB5 E, GPB4 to GPB1 DB4 to DB7; the backlight's red, green and blue on GPA6, "
               "GPA7 and GPB0 (each on when low); the buttons on GPA0 to GPA4";
    default:
        return "each byte behind a control byte (Co bit 7, RS bit 6), no pins";
    }
}

// A transfer failed while the module was looked at: the bus, not the
// module, is what the verdict names.
bool busFailed(DeviceReport *r, const std::string &step, int error, bool recovered)
{
    // Copied at once, since a later strerror call may overwrite the buffer it returns.
    const std::string words = std::strerror(error);
    // A failure in testModule() comes after the family was set, and keeps it; one while reading
    // the registers may come before any is known.
    if (r->family.empty())
        r->family = "unknown";
    r->outcome = DeviceReport::BusFailed;
    r->retried = recovered;
    r->faults.push_back("a transfer failed while " + step + ": " + words);
    r->summary = "a transfer failed while " + step + " (" + words + ")"
        + (recovered ? " and went through when tried again: the bus is not reliable, so the module is not judged"
                     : ": nothing is known of the module");
    r->next = busAdvice(error);
    r->say("  " + r->summary);
    // True in every case, so that a check can return this call directly: the address has its
    // verdict, and no other family needs to be tried.
    return true;
}

// Brings the module up, writes its address on it and judges what it shows.
bool testModule(const DeviceContext &c, DeviceReport *r, Found found)
{
    r->family = chipName(found);
    // A native controller has no expander pins between it and the bus, so the report's wiring is
    // left as it was.
    if (found != Found::Native)
        r->wiring = backpack::notation(lcd::defaultWiring(found == Found::Mcp23008 ? lcd::Module::Mcp23008
                                                                                   : lcd::Module::Mcp23017));
    r->say("  " + modulefamily::familyWords(found) + ": " + layoutWords(found));
    const std::string text = hexAddress(c.address) + " OK";
    const modulefamily::Result result = modulefamily::test(found, c.line, c.address, text);
    // Tested before anything else in the result, because after a failed transfer neither the
    // verdict nor the flags say anything about the module.
    if (result.error)
        return busFailed(r, "driving the module", result.error, false);
    r->say("  wrote \"" + text + "\" on row 0 and switched the display on: " + result.verdict);
    // Must come before `works` is looked at: a module that cannot be read back has no proof of
    // working, and would otherwise be reported as a fault.
    if (result.writeOnly) {
        r->outcome = DeviceReport::WriteOnly;
        r->summary = modulefamily::familyWords(found) + ": text written, look at the glass";
        r->next = found == Found::Native
            ? "look at the glass: it shows \"" + text + "\" when the module works; if it stays blank, check the "
              "module's power and its SDA and SCL wires (its contrast is set by instruction, not by a "
              "potentiometer)"
            : "look at the glass: it shows \"" + text + "\" when the module works; if it stays blank, turn the "
              "contrast potentiometer until the text appears";
        return true;
    }
    // From here the module was read back, so `works` decides between the two outcomes, and the
    // verdict's words serve as the fault.
    r->outcome = result.works ? DeviceReport::Works : DeviceReport::Fault;
    if (!result.works)
        r->faults.push_back(result.verdict);
    r->summary = modulefamily::familyWords(found) + (result.works ? " works: the text written reads back"
                                                                  : ": " + result.verdict);
    r->next = result.works ? "nothing: it works; run lcd1602-typing --module " + modulefamily::familyName(found)
                           : "check the ribbon or the solder joints between the expander and the module's DB4 to DB7";
    return true;
}

}  // namespace

bool checkNative(const DeviceContext &c, DeviceReport *r)
{
    // The order matters, as each test guards the next. Other addresses get no transfer at all, and
    // the write goes out only after a read went unacknowledged. A PCF8574A can sit at 0x3E too,
    // but it acknowledges reads, so it is turned away before a write could change its pins.
    if (c.address != native::ADDRESS || modulefamily::acknowledgesRead(c.line, c.address)
        || !modulefamily::acknowledgesWrite(c.line, c.address))
        return false;
    r->say("  " + hexAddress(c.address) + " acknowledges a write and no read: a native I2C controller, which "
           "cannot be read");
    return testModule(c, r, Found::Native);
}

bool checkMcp230xx(const DeviceContext &c, DeviceReport *r)
{
    uint8_t bytes[modulefamily::REGISTER_READ];
    // The function returns 0 or a negative errno; the sign is turned here so that `error` holds
    // the positive errno that strerror and the comparisons below take.
    int error = -modulefamily::readRegisterFile(c.line, c.address, bytes);
    bool recovered = false;
    if (error) {
        // Kept because the second attempt overwrites `error`, with 0 when it succeeds.
        const int first = error;
        error = -modulefamily::readRegisterFile(c.line, c.address, bytes);
        if (error) {
            // A device that answered the probe and whose bus fails twice
            // now is judged by nothing read from it; an adapter that
            // cannot make the read leaves it to the next family.
            if (error == EIO || error == ETIMEDOUT || error == EAGAIN || error == ENXIO || error == EREMOTEIO)
                return busFailed(r, "reading the registers", error, false);
            // Any other errno, such as EOPNOTSUPP from an adapter without this kind of transfer,
            // says nothing about the device, so the report is left untouched.
            return false;
        }
        recovered = true;
        // The report names the failure that happened, not the success that followed it.
        error = first;
    }
    const Found found = modulefamily::classify(bytes);
    // Comes before the result is used: bytes that needed a second attempt do not count as proof,
    // so even a recognised expander is not driven, and the verdict names the bus.
    if (recovered)
        return busFailed(r, "reading the registers", error, true);
    // Nothing has been written to the device or the report by now, so another family's check
    // starts afresh.
    if (found == Found::Nothing)
        return false;
    std::string read;
    for (int i = 0; i < modulefamily::REGISTER_READ; ++i)
        read += (i ? " " : "") + lcd::hex(bytes[i]);
    // The count is the length of the repeat seen: in an MCP23008's 22 bytes, byte 11 is register
    // 0x00 again, while an MCP23017's 22 bytes hold each register once.
    r->say("  registers read in one go: " + read + " (" + (found == Found::Mcp23008 ? "11" : "22")
           + " registers, wrapping as an " + chipName(found) + "'s do)");
    return testModule(c, r, found);
}
