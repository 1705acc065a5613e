// SPDX-License-Identifier: MIT
#include "checker.h"

#include "chipfamily.h"
#include "wiringtext.h"

#include "i2c/i2cbus.h"
#include "lcd/backpack.h"
#include "lcd/hex.h"
#include "lcd/native.h"
#include "lcd/wiring.h"

extern "C" {
#include <i2c/smbus.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

// The PCF8574's rated bus clock.
constexpr long PCF8574_RATED_HZ = 100000;
// An address reserved for future purposes (1111 1XX), which no device may
// have: acknowledged only where the SDA line is held low.
constexpr int RESERVED_ADDRESS = 0x7F;

std::string hexAddress(int address)
{
    return "0x" + lcd::hex(unsigned(address));
}

// Where the fix for a device file that cannot be opened lies.
std::string openFix(int error)
{
    // Permission and a missing device file each have a remedy of their own; the sentence is used
    // as the line's next step, so it reads on without a full stop, which the printer adds.
    if (error == EACCES)
        return "the device file belongs to the group i2c: join it with sudo usermod -aG i2c \"$USER\", "
               "then log out and in again";
    if (error == ENOENT)
        return "the device file appears once the i2c-dev module is loaded: sudo modprobe i2c-dev "
               "(on a Raspberry Pi, enable I2C first with raspi-config, Interface Options)";
    // Empty for every other errno; checkLine() then falls back to a general hint that names the
    // path.
    return "";
}

// A failure that names the bus rather than a device: the clock held low,
// or a bus error.
bool busError(int error)
{
    // Takes a positive errno. ENXIO, for instance, is not in the list, so an address that nobody
    // acknowledges counts as absent, not as a failure of the bus.
    return error == ETIMEDOUT || error == EAGAIN || error == EIO;
}

// One Receive Byte at the address, tried again once: the byte, or the
// negative errno; *failedOnce is set when the first try failed otherwise
// than by no acknowledge and the second went through.
int probe(int file, int address, int *firstError)
{
    // The loop runs at least once and overwrites this value, so it is never returned.
    int result = -EINVAL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The address is selected anew for each attempt, and errno is taken at once, before
        // another call can change it. Both kinds of failure leave here as a negative errno.
        result = i2cbus::selectAddress(file, address) < 0 ? -errno : i2c_smbus_read_byte(file);
        if (result >= 0)
            return result;
        // Only the first attempt writes here, as a positive errno. When that attempt succeeds
        // nothing is written, so the caller has to start with 0 to tell the cases apart.
        if (!attempt)
            *firstError = -result;
    }
    return result;
}

// The bus clock that the system states for a line: the adapter's
// device-tree clock-frequency, a 32-bit big-endian number; 0 if none.
long busClock(int line)
{
    std::ifstream in(std::string(i2cbus::CLASS_DIR) + "i2c-" + std::to_string(line) + "/device/of_node/clock-frequency",
                     std::ios::binary);
    // Unsigned, so that a byte of 0x80 or more is not sign-extended when the number is put
    // together. A missing file or one shorter than four bytes makes the read fail, which gives 0.
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char *>(b), sizeof b))
        return 0;
    // For 100 kHz the bytes are 00 01 86 A0: 65536 + 134 * 256 + 160 = 100000.
    return long(b[0]) << 24 | long(b[1]) << 16 | long(b[2]) << 8 | long(b[3]);
}

// The kernel driver bound at an address, as sysfs names it; "" if none.
std::string boundDriver(int line, int address)
{
    char entry[64];
    std::snprintf(entry, sizeof entry, "/sys/bus/i2c/devices/%d-%04x/driver", line, unsigned(address));
    char target[256];
    // readlink() writes no terminating zero, so one byte of the buffer is kept back for the one
    // added below.
    const ssize_t n = readlink(entry, target, sizeof target - 1);
    if (n <= 0)
        return "";
    target[n] = 0;
    // The link's target is a path; its last component is the driver's name.
    const char *slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}

// A string as JSON writes it.
std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

// An empty string stands for "not set" in the reports, and becomes a bare null instead of "".
std::string jsonOrNull(const std::string &text)
{
    return text.empty() ? "null" : jsonString(text);
}

// The backlight of a device: its pin, its polarity ("high", "low", or null
// where it is unknown) and the level that the check lit it with.
std::string jsonBacklight(const DeviceReport &d)
{
    // "lit" always carries this level, while "on" carries it only when the polarity is known: an
    // unknown polarity lit with a high level gives "on": null, "lit": "high".
    const std::string level = d.backlightOnHigh ? "\"high\"" : "\"low\"";
    return "{\"pin\": " + std::to_string(d.backlightPin) + ", \"on\": " + (d.backlightKnown ? level : "null")
        + ", \"lit\": " + level + "}";
}

// The better verdict first: a working module before any fault, another
// chip never before a module.
int rank(const DeviceReport &d)
{
    // Lower is better. A device lost to a failing bus stands before another chip if its report is
    // marked as retried (5 against 6) and behind it if not (7).
    switch (d.outcome) {
    case DeviceReport::Works: return 0;
    case DeviceReport::WriteOnly: return 1;
    case DeviceReport::Fault: return 2;
    case DeviceReport::NoReads: return 3;
    case DeviceReport::UnknownWiring: return 4;
    case DeviceReport::BusFailed: return d.retried ? 5 : 7;
    case DeviceReport::OtherChip: return 6;
    }
    return 8;
}

}  // namespace

Checker::Checker(const CheckOptions &options) : options(options)
{
}

// Fills in the lines, checks each in turn, and only then derives the exit status and prints, since
// both the status and the verdict weigh all lines together. The returned value is the same one
// that the JSON output states.
int Checker::run()
{
    // A line number of 0 or more asks for that line alone, whether or not the system lists it; it
    // has no name then, and a line that does not exist shows up as a failure to open. A negative
    // number means every listed line, and only this case can end with noLine set.
    if (options.line >= 0) {
        lines.push_back(Line{});
        lines.back().number = options.line;
    } else {
        for (const i2cbus::Line &listed : i2cbus::lines()) {
            lines.push_back(Line{});
            lines.back().number = listed.number;
            lines.back().name = listed.name;
        }
        noLine = lines.empty();
    }
    for (Line &line : lines)
        checkLine(&line);
    const int exit = status();
    if (options.json)
        printJson(exit);
    else
        printText(exit);
    return exit;
}

// Opens the line, probes the addresses, then examines those that answered. A line that cannot be
// opened gets its error, summary and next step here and has no devices.
void Checker::checkLine(Line *line)
{
    line->path = i2cbus::devicePath(line->number);
    line->details.push_back("Bus line " + std::to_string(line->number) + (line->name.empty() ? "" : ": " + line->name));
    const int file = i2cbus::open(line->number);
    if (file < 0) {
        // Saved first, because the string work that follows may change errno.
        const int error = errno;
        line->unusable = true;
        line->error = std::strerror(error);
        const std::string fix = openFix(error);
        line->details.push_back("  cannot open " + line->path + ": " + line->error);
        line->summary = line->path + " cannot be opened (" + line->error + ")";
        line->next = fix.empty() ? "check that " + line->path + " is an I2C bus line" : fix;
        return;
    }
    // 0 means that no clock is stated and leads to the else branch. A stated 400000 is shown as
    // 400 kHz and exceeds the rating, so the advice to lower it is added; exactly 100000 is within
    // it.
    if (const long hz = busClock(line->number))
        line->details.push_back("  bus clock: " + std::to_string(hz / 1000) + " kHz, as the device tree states it"
                                + (hz > PCF8574_RATED_HZ ? "; a PCF8574 is rated for 100 kHz only: set "
                                                           "dtparam=i2c_arm_baudrate=100000 in config.txt"
                                                         : ", within the PCF8574's rating of 100 kHz"));
    else
        line->details.push_back("  bus clock: not stated by the system (no device-tree clock-frequency); a PCF8574 "
                                "is rated for 100 kHz");
    std::vector<int> answering;
    probeLine(line, file, &answering);
    // The descriptor serves the probing only; the device checks get the line's number and not this
    // descriptor.
    close(file);
    // Addresses that answered before a bus failure cut the probing short are still in the list and
    // are checked too.
    for (int address : answering)
        checkDevice(line, address);
}

// Reads each address in the order of the options and appends those that answer to *answering,
// which must come in empty because its size is compared with the number of addresses probed. A bus
// failure, a data line held low and silence each mark the line unusable with a summary and a next
// step.
void Checker::probeLine(Line *line, int file, std::vector<int> *answering)
{
    line->details.push_back("  probing " + probedAddresses() + " on " + line->path
                            + (options.addresses.size() == 1 ? " with one read" : " with one read each"));
    std::vector<int> reads;
    for (int address : options.addresses) {
        int firstError = 0;
        const int result = probe(file, address, &firstError);
        // probe() has already tried again, so this failure persisted. The remaining addresses are
        // not probed, as the fault is taken to lie with the whole bus.
        if (result < 0 && busError(-result)) {
            const int error = -result;
            line->unusable = true;
            line->fault = error == EIO ? "io" : "timeout";
            line->error = std::strerror(error);
            line->details.push_back("  probing " + hexAddress(address) + " failed twice: " + line->error);
            line->summary = error == EIO ? "the bus fails with an I/O error (" + line->error + ") at " + hexAddress(address)
                    + " on " + line->path
                                         : "the bus times out (" + line->error + ") at " + hexAddress(address) + " on "
                    + line->path + ": the clock line is held low or the pull-ups are missing";
            line->next = error == EIO ? "a bus error: check the SDA and SCL wires and their joints, keep them short, "
                                        "and take off any device that disturbs the bus"
                                      : "check SCL and the pull-up resistors (the backpack's, or 4.7 kOhm to 3.3 V); "
                                        "a device holding the clock low is freed by power-cycling it";
            return;
        }
        // Two cases count as a retry: any first error followed by a byte, or a bus error followed
        // by a plain missing acknowledge. ENXIO both times is just an empty address. The mark
        // matters later: status() never gives 0 once a line has it.
        if (firstError && (result >= 0 || busError(firstError))) {
            line->retried = true;
            line->details.push_back("  probing " + hexAddress(address) + " failed once (" + std::strerror(firstError)
                                    + ") and went through when tried again");
        }
        if (result < 0) {
            // A native controller acknowledges no read: a write of no data
            // finds it at its one address.
            if (address == native::ADDRESS && i2cbus::probeWrite(file, address)) {
                line->details.push_back("  " + hexAddress(address) + " answers a write, not a read: a native I2C "
                                        "controller's address");
                answering->push_back(address);
                // No byte was read here. The -1 keeps reads in step with the answering addresses
                // and, not being 0, rules out the test for a low SDA line below.
                reads.push_back(-1);
            }
            continue;
        }
        line->details.push_back("  " + hexAddress(address) + " answers: " + chipFamily(address));
        answering->push_back(address);
        reads.push_back(result);
    }
    // Suspicion needs every probed address to answer and every read to be 0x00: one silent
    // address, or one other byte, clears it. An acknowledge is itself a low SDA, so a line stuck
    // low seems to acknowledge everything and to send only zero bits.
    bool allZero = !answering->empty() && answering->size() == options.addresses.size();
    for (int read : reads)
        allZero = allZero && read == 0;
    // A PCF8574 whose pins were left low reads 0x00 too; only where SDA is
    // held low does an address that no device may have acknowledge.
    if (allZero) {
        int firstError = 0;
        // A negative errno is not 0 either, so a missing acknowledge at the reserved address drops
        // the suspicion, and the addresses found are kept.
        allZero = probe(file, RESERVED_ADDRESS, &firstError) == 0;
        line->details.push_back(std::string(answering->size() == 1 ? "  the address probed" : "  every address probed")
                                + " reads 0x00, and the reserved address " + hexAddress(RESERVED_ADDRESS)
                                + (allZero ? ", which no device may have, acknowledges and reads 0x00 too"
                                           : " is not acknowledged, as no device may have it: SDA is not held low"));
    }
    if (allZero) {
        // The answers came from the stuck line and not from devices; with the list emptied,
        // checkLine() examines none of them.
        answering->clear();
        line->unusable = true;
        line->fault = "sda-low";
        line->error = "every address acknowledges and reads 0x00";
        line->summary = "every address on " + line->path + " acknowledges and reads 0x00: the SDA line is held low "
                        "or shorted to ground";
        line->next = "check SDA for a short to ground or a swapped wire, and power-cycle the devices on the bus";
        return;
    }
    // Neither fault nor error is set in this case, so the JSON output shows both as null for the
    // line, and only the summary tells of the silence.
    if (answering->empty()) {
        line->details.push_back("  nothing answers");
        line->unusable = true;
        line->summary = "nothing answers at " + probedAddresses() + " on " + line->path;
        line->next = "check the backpack's power (VCC and GND) and its SDA and SCL wires; i2cdetect -y "
            + std::to_string(line->number) + " lists what answers";
    }
}

void Checker::checkDevice(Line *line, int address)
{
    DeviceReport report;
    report.address = address;
    report.where = hexAddress(address) + " on " + line->path;
    report.say(report.where + ":");
    const std::string driver = boundDriver(line->number, address);
    if (!driver.empty())
        report.say("  the kernel driver " + driver + " is bound at " + hexAddress(address)
                   + ": the check selects the address by force (I2C_SLAVE_FORCE), and the driver may write to it "
                     "meanwhile; unbind it for a program to have the device alone");
    const DeviceContext context{line->number, address, report.where, options};
    // The order of families() decides: the first check that returns true claims the device and
    // ends the search. The report is stored even if none does, so each address examined appears in
    // the output.
    for (FamilyCheck check : families())
        if (check(context, &report))
            break;
    line->devices.push_back(report);
}

// 0: a module works, or took the text without being readable, and nothing had to be tried again.
// 1: something answered or a transfer was retried, but the result falls short of that. 3: neither,
// which includes having no line or none that opens.
int Checker::status() const
{
    bool works = false, answered = false, retried = false;
    for (const Line &line : lines) {
        retried = retried || line.retried;
        for (const DeviceReport &d : line.devices) {
            // A module that cannot be read, and took the text, has shown
            // nothing wrong: the glass is its user's to judge.
            works = works || d.works() || d.outcome == DeviceReport::WriteOnly;
            // A device whose transfers failed for good does not count as an answer; if it is all
            // there is, the status is 3.
            answered = answered || d.outcome != DeviceReport::BusFailed || d.retried;
            retried = retried || d.retried;
        }
    }
    // One retry on any line withholds the 0, even if the working module sits on another line.
    if (works && !retried)
        return 0;
    return answered || retried ? 1 : 3;
}

// Picks one statement for the whole run, in this order: no bus line, a retried transfer, the best
// device, the first line with a summary. If none applies, both strings stay as the caller passed
// them.
void Checker::verdict(std::string *text, std::string *next) const
{
    if (noLine) {
        *text = std::string("no I2C bus line in ") + i2cbus::CLASS_DIR;
        *next = "load the i2c-dev module (sudo modprobe i2c-dev); on a Raspberry Pi, enable I2C first (raspi-config, "
                "Interface Options)";
        return;
    }
    const DeviceReport *best = nullptr;
    const Line *retriedLine = nullptr;
    for (const Line &line : lines) {
        if (line.retried && !retriedLine)
            retriedLine = &line;
        // The strict comparison keeps the earlier device when two rank alike, so of two working
        // modules the one on the line checked first is named.
        for (const DeviceReport &d : line.devices)
            if (!best || rank(d) < rank(*best))
                best = &d;
    }
    // The retry takes over only when there is no device or the best one works; a device with a
    // fault of its own is the more useful thing to report and keeps the verdict.
    if (retriedLine && (!best || best->works())) {
        *text = "a transfer on " + retriedLine->path + " failed once and went through when tried again: the bus is "
                "not reliable, so no module is judged working";
        *next = "check the SDA and SCL wires and their joints, then run lcd1602-check again";
        return;
    }
    if (best) {
        *text = (best->works() ? "the LCD1602 at " : "the device at ") + best->where + ": " + best->summary;
        *next = best->next;
        return;
    }
    for (const Line &line : lines)
        if (!line.summary.empty()) {
            *text = line.summary;
            *next = line.next;
            return;
        }
}

void Checker::printText(int) const
{
    std::string text, next;
    verdict(&text, &next);
    std::printf("Verdict: %s.\n", text.c_str());
    for (const Line &line : lines) {
        // A line's own summary stands here only if it has no devices; otherwise the devices speak
        // for it.
        if (line.devices.empty() && !line.summary.empty())
            std::printf("  %s: %s\n", line.path.c_str(), line.summary.c_str());
        for (const DeviceReport &d : line.devices) {
            std::printf("  %s: %s\n", d.where.c_str(), d.summary.c_str());
            backpack::Wiring w{};
            std::string unused;
            // The settings follow only for a working device whose wiring text can be parsed; the
            // parser's message is dropped, and other devices get their summary alone.
            if (d.works() && backpack::readWiring(d.wiring, backpack::HIGHEST_PIN_8, &w, &unused))
                std::fputs(wiringSettings(w, "    ").c_str(), stdout);
        }
    }
    std::printf("Next: %s.\n\nDetails:\nlcd1602-check %s: an LCD1602 module on I2C (a PCF8574, MCP23008 or MCP23017 "
                "backpack, or a native controller)\n",
                next.c_str(), LCD1602_VERSION);
    if (noLine)
        std::printf("No I2C bus line in %s\n", i2cbus::CLASS_DIR);
    for (const Line &line : lines) {
        for (const std::string &detail : line.details)
            std::printf("%s\n", detail.c_str());
        for (const DeviceReport &d : line.devices)
            for (const std::string &detail : d.details)
                std::printf("%s\n", detail.c_str());
    }
}

void Checker::printJson(int exit) const
{
    std::string text, next;
    verdict(&text, &next);
    // The bus: the first line with a fault, or the first line checked;
    // "lines" then lists each line checked.
    const Line *bus = lines.empty() ? nullptr : &lines.front();
    // A line where nothing answered has neither field set and is passed over, while one that could
    // not be opened has an error but no fault and is taken.
    for (const Line &line : lines)
        if (!line.fault.empty() || !line.error.empty()) {
            bus = &line;
            break;
        }
    std::string out = "{\"status\": " + std::to_string(exit) + ", \"bus\": {\"line\": "
        + (bus ? std::to_string(bus->number) : "null") + ", \"fault\": " + jsonOrNull(bus ? bus->fault : "")
        + ", \"error\": " + jsonOrNull(bus ? bus->error : noLine ? "no I2C bus line" : "") + "}, \"lines\": [";
    // Every line checked, each as the bus above describes one.
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"line\": ") + std::to_string(lines[i].number) + ", \"path\": "
            + jsonString(lines[i].path) + ", \"fault\": " + jsonOrNull(lines[i].fault) + ", \"error\": "
            + jsonOrNull(lines[i].error) + ", \"devices\": " + std::to_string(lines[i].devices.size()) + "}";
    out += "], \"devices\": [";
    // Declared outside both loops because the devices of all lines form one flat array: the comma
    // depends on whether any device came before, not on the position within a line.
    bool first = true;
    for (const Line &line : lines) {
        for (const DeviceReport &d : line.devices) {
            out += first ? "" : ", ";
            first = false;
            // "works" needs the exit status 0 as well, so a retried transfer anywhere turns it to
            // false for each device, in keeping with the verdict.
            out += "{\"line\": " + std::to_string(line.number) + ", \"address\": " + jsonString(hexAddress(d.address))
                + ", \"family\": " + jsonString(d.family) + ", \"wiring\": " + jsonOrNull(d.wiring)
                + ", \"backlight\": "
                + (d.backlightPin < 0 ? std::string("null") : jsonBacklight(d))
                + ", \"works\": " + (d.works() && exit == 0 ? "true" : "false")
                + ", \"writeonly\": " + (d.outcome == DeviceReport::WriteOnly ? "true" : "false") + ", \"faults\": [";
            for (std::size_t i = 0; i < d.faults.size(); ++i)
                out += (i ? ", " : "") + jsonString(d.faults[i]);
            out += "], \"summary\": " + jsonString(d.summary) + "}";
        }
    }
    out += "], \"verdict\": " + jsonString(text) + ", \"next\": " + jsonString(next) + "}\n";
    std::fputs(out.c_str(), stdout);
}

// The probed addresses as ranges: "0x20-0x27 and 0x38-0x3F".
std::string Checker::probedAddresses() const
{
    std::vector<std::string> ranges;
    const std::vector<int> &a = options.addresses;
    // The loop head does not advance i; the end of the body moves it past the range just found.
    // For 0x20 to 0x27 and 0x38 to 0x3F, i = 0 runs j up to 7, then i = 8 runs it up to 15. Only
    // neighbours in the list are joined, so an unsorted list gives more ranges.
    for (std::size_t i = 0; i < a.size();) {
        std::size_t j = i;
        while (j + 1 < a.size() && a[j + 1] == a[j] + 1)
            ++j;
        ranges.push_back(i == j ? hexAddress(a[i]) : hexAddress(a[i]) + "-" + hexAddress(a[j]));
        i = j + 1;
    }
    std::string text;
    // Three ranges are joined as "a, b and c", two as "a and b"; a single one stands alone.
    for (std::size_t k = 0; k < ranges.size(); ++k)
        text += (k == 0 ? "" : k + 1 == ranges.size() ? " and " : ", ") + ranges[k];
    return text;
}
