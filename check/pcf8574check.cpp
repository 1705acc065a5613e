// SPDX-License-Identifier: MIT
#include "pcf8574check.h"

#include "chipfamily.h"
#include "controllertest.h"
#include "modulelink.h"
#include "transfers.h"
#include "wiringprobe.h"
#include "wiringtext.h"

#include "i2c/pcf8574.h"
#include "lcd/hd44780.h"
#include "lcd/hex.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The wirings found on sold backpacks, the common one last: where several
// are written in turn, the commonest board keeps the last text.
const backpack::Wiring SOLD[] = {backpack::DATA_LOW_E6_WIRING, backpack::DATA_LOW_WIRING, backpack::COMMON_WIRING};

// The datasheet's execution time of Clear Display at 270 kHz, and at the
// slowest oscillator it allows, 190 kHz.
constexpr double CLEAR_DISPLAY_MS = 1.52;
constexpr double CLEAR_DISPLAY_SLOWEST_MS = 2.16;

constexpr int BLINKS = 3;
constexpr long BLINK_HALF_PERIOD_MS = 250;
// How long each wiring's text stays on the glass when several are written.
constexpr long PROOF_HOLD_MS = 1500;
// The module's pins of its data lines DB4 to DB7.
constexpr int MODULE_PIN_DB4 = 11;

const char CONTRAST_HINT[] = "if the glass shows nothing, turn the contrast potentiometer until the blocks of "
                             "row 0 just appear, then back a little";
const char PROOF_TEXT[] = "lcd1602-check";

void sleepMillis(long ms)
{
    const timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

std::string hexAddress(int address)
{
    return "0x" + lcd::hex(unsigned(address));
}

int bits(uint8_t mask)
{
    return __builtin_popcount(mask);
}

// The pins of a mask: "P4, P6".
std::string pins(uint8_t mask)
{
    std::string text;
    for (int p = 0; p < 8; ++p)
        if (mask & backpack::pin(p))
            text += (text.empty() ? "P" : ", P") + std::to_string(p);
    return text.empty() ? "none" : text;
}

// The pins of a mask, each with its line in the wiring: "P5 (DB5)".
std::string pinsWithLines(uint8_t mask, const backpack::Wiring &wiring)
{
    std::string text;
    for (int p = 0; p < 8; ++p)
        if (mask & backpack::pin(p))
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

std::string wiringName(const backpack::Wiring &w)
{
    if (w == backpack::COMMON_WIRING)
        return "the common wiring";
    if (w == backpack::DATA_LOW_WIRING)
        return "the data-low wiring with E on P4";
    if (w == backpack::DATA_LOW_E6_WIRING)
        return "the data-low wiring with E on P6";
    return "the wiring " + backpack::notation(w);
}

// The second row of the proof text: which wiring wrote it.
std::string proofLabel(const backpack::Wiring &w)
{
    if (w == backpack::COMMON_WIRING)
        return "common wiring";
    if (w == backpack::DATA_LOW_WIRING || w == backpack::DATA_LOW_E6_WIRING)
        return "data-low, E P" + std::to_string(w.en);
    return "wiring given";
}

// The faults that the reads give in a wiring: a stuck data line each, a
// low-reading backlight pin being its transistor's load, not a fault.
int faultCount(const WiringFindings &f, const backpack::Wiring &w)
{
    return bits(f.stuckHigh) + bits(uint8_t(f.lowAlone & ~backpack::pin(w.backlight)));
}

// Of the sold wirings that fit the reads, the one that needs the fewest
// faults to explain them; none when none fits or two fit as well.
const backpack::Wiring *namingWiring(const WiringFindings &f)
{
    const backpack::Wiring *best = nullptr;
    bool tie = false;
    for (const backpack::Wiring &w : SOLD) {
        if (!f.fits(w))
            continue;
        if (!best || faultCount(f, w) < faultCount(f, *best)) {
            best = &w;
            tie = false;
        } else if (faultCount(f, w) == faultCount(f, *best)) {
            tie = true;
        }
    }
    return tie ? nullptr : best;
}

// The backlight's polarity, as the verdict says it.
std::string polarity(const DeviceReport &r)
{
    if (!r.backlightKnown)
        return "its polarity unknown (taken as on when high, as on most boards)";
    return r.backlightOnHigh ? "on when high" : "on when low";
}

// What to try when the glass stays dark or blank after a working check: a
// backlight whose polarity was taken, not read, may be lit the other way.
std::string darkGlassHint(const DeviceReport &r)
{
    if (r.backlightKnown)
        return CONTRAST_HINT;
    const std::string pin = "P" + std::to_string(r.backlightPin);
    return "if the backlight stays dark, the board lights it while " + pin + " is low: run lcd1602-check "
           "--backlight on-low; if it is lit but the glass shows nothing, turn the contrast potentiometer until the "
           "blocks of row 0 just appear, then back a little";
}

std::string errorWords(int error)
{
    return std::strerror(error);
}

class Pcf8574Check
{
public:
    Pcf8574Check(const DeviceContext &c, DeviceReport *r, pcf8574 &wire) : c(c), r(r), wire(wire), t(wire) {}
    void run();

private:
    void describePins();
    void namePins(const backpack::Wiring &w);
    void backlightFrom(const backpack::Wiring &w);
    bool drive(const backpack::Wiring &w, bool found);
    void proofText(const backpack::Wiring &w, bool hold);
    void reportController(const ControllerFindings &found);
    void finish(const backpack::Wiring &w);
    void soak(const backpack::Wiring &w);
    void busFailed();
    void noReads(const std::vector<backpack::Wiring> &written);
    std::vector<backpack::Wiring> cleanSold() const;
    void leaveBacklightsOn(const std::vector<backpack::Wiring> &written);
    void leaveOnePinLit();
    void leaveBacklightOn(const backpack::Wiring &w);
    void recoveredFailures();
    std::vector<backpack::Wiring> wiringsToDrive(std::string *why);
    const backpack::Wiring *provedWiring() const;
    bool unprovedButClean(const backpack::Wiring &w) const;

    const DeviceContext &c;
    DeviceReport *r;
    pcf8574 &wire;
    Transfers t;
    WiringFindings f;
};

void Pcf8574Check::run()
{
    f = probeWiring(t);
    if (t.broken())
        return busFailed();
    if (!f.expander) {
        r->outcome = DeviceReport::OtherChip;
        r->family = f.constant ? "another chip (it reads 0x" + lcd::hex(f.constantByte) + " whatever is written)"
                               : "another chip (its reads do not follow what was written)";
        r->wiring = "";
        r->faults.push_back(f.constant ? "no PCF8574: it reads 0x" + lcd::hex(f.constantByte) + " whatever is written"
                                       : "no PCF8574: its reads do not follow the pins written");
        r->summary = "another chip, no LCD backpack: " + std::string(f.constant ? "it reads 0x" + lcd::hex(f.constantByte)
                                                                                      + " whatever is written"
                                                                                : "its reads do not follow the "
                                                                                  "pins written")
            + ", as no PCF8574's pins do";
        r->say("  pins: written all low, they read 0x" + lcd::hex(f.constantByte)
               + (f.constant ? "; each pin alone high, the same" : "; each pin alone high, not as a PCF8574's pins read")
               + ": this is no PCF8574 and no LCD backpack");
        r->next = "the device at " + r->where + " is another chip; if your LCD should be there, its backpack is not "
                  "answering: check the address jumpers (A0-A2)";
        return recoveredFailures();
    }
    describePins();
    const backpack::Wiring *named = namingWiring(f);
    if (named)
        backlightFrom(*named);
    else if (f.lowAlone && !cleanSold().empty())
        // Without a fault, a pin that reads low alone is the backlight of
        // every sold wiring that the reads allow.
        backlightFrom(cleanSold().front());
    if (named && faultCount(f, *named)) {
        namePins(*named);
        leaveBacklightOn(*named);
        return recoveredFailures();
    }
    // Two sold wirings may explain the reads alike without a fault: a load
    // on P7, the backlight of both data-low ones, where no controller reads.
    if (!named && cleanSold().size() < 2 && (f.stuckHigh || f.lowAlone & ~f.knownData())) {
        r->outcome = DeviceReport::Fault;
        r->wiring = "unknown";
        r->faults.push_back("pins " + pins(uint8_t(f.stuckHigh | f.lowAlone))
                            + " read otherwise than written, and no sold wiring explains it");
        r->summary = "a PCF8574 whose pins " + pins(uint8_t(f.stuckHigh | f.lowAlone))
            + " read otherwise than written: stuck lines in no sold wiring";
        r->next = "look for solder bridges on the backpack's pins";
        return recoveredFailures();
    }

    std::string why;
    const std::vector<backpack::Wiring> order = wiringsToDrive(&why);
    if (order.empty()) {
        r->say("  " + why);
        if (!f.driven) {
            noReads({});
            if (named && f.lowAlone)
                leaveBacklightOn(*named);
            else
                leaveOnePinLit();
        } else if (const backpack::Wiring *found = provedWiring()) {
            r->outcome = DeviceReport::Fault;
            r->wiring = backpack::notation(*found);
            r->faults.push_back("wired as " + backpack::notation(*found) + ", not as the wiring given");
            r->summary = "wired as " + wiringName(*found) + ", which the reads tell, not as the wiring given: "
                         "nothing is driven";
            r->next = "lcd1602-check without --wiring tests " + wiringName(*found);
        } else {
            r->outcome = DeviceReport::UnknownWiring;
            r->wiring = "unknown";
            r->summary = "a controller answers, in a wiring that the safe probes do not tell: it drove " + pins(f.driven)
                + " low in a read cycle";
            r->faults.push_back("wiring unknown: the controller drove " + pins(f.driven) + " low");
            r->next = f.data && f.rwEn ? "the data lines are on " + pins(f.data) + ", R/W and E on " + pins(f.rwEn)
                    + ": give the wiring with lcd1602-check --wiring LIST"
                                       : "give the backpack's wiring with lcd1602-check --wiring LIST";
        }
        return recoveredFailures();
    }
    for (const backpack::Wiring &w : order) {
        const bool found = f.safeToDrive(w);
        if (drive(w, found) || t.broken())
            break;
    }
    if (t.broken())
        return busFailed();
    if (r->outcome == DeviceReport::NoReads) {
        noReads(order);
        if (order.size() > 1)
            leaveBacklightsOn(order);
    }
    recoveredFailures();
}

// No controller answered reads. `written`: the wirings that the proof text
// went out in, in order. A module whose R/W is tied to ground never drives
// a line, so no read can tell its wiring: the glass has to. A backlight's
// load narrows the sold wirings to those whose backlight pin it is.
void Pcf8574Check::noReads(const std::vector<backpack::Wiring> &written)
{
    r->outcome = DeviceReport::NoReads;
    r->summary = "an expander, but no controller answered reads: no module on the backpack, the module's R/W tied "
                 "to ground, or a broken ribbon or solder joint";
    r->faults = {"no controller answers reads"};
    const std::string otherwise = "; otherwise look at the ribbon and the module's joints";
    const std::string grounded = "its R/W is tied to ground (writes work, and so does lcd1602-typing)";
    if (written.size() == 1) {
        const backpack::Wiring &w = written.front();
        // Written as asked, it is the wiring tested; found alone by the
        // reads, it is still unproved.
        r->wiring = c.options.wirings.empty() ? "unknown" : backpack::notation(w);
        r->next = "if the glass shows \"" + std::string(PROOF_TEXT) + "\" over \"" + proofLabel(w)
            + "\" now, writes reach the module in " + wiringName(w) + " and " + grounded + otherwise;
        return;
    }
    // A backlight's load narrows the sold wirings, but proves none.
    r->wiring = "unknown";
    if (!written.empty()) {
        std::string order;
        for (std::size_t i = 0; i < written.size(); ++i)
            order += (i == 0 ? "" : i + 1 == written.size() ? ", then " : ", ") + wiringName(written[i]);
        r->next = "the wiring whose text showed on the glass, each held a moment (" + order + "), is the board's, "
                  "and " + grounded + ": lcd1602-check --wiring LIST with it writes that text alone" + otherwise;
        return;
    }
    const std::vector<backpack::Wiring> byLoad = f.lowAlone ? cleanSold() : std::vector<backpack::Wiring>();
    std::string prove = "lcd1602-check --all-wirings writes a text in each sold wiring, and lcd1602-check --wiring LIST "
                        "in the one whose text showed";
    if (byLoad.size() == 1)
        prove = "the backlight's load on P" + std::to_string(byLoad.front().backlight) + " fits "
            + wiringName(byLoad.front()) + " alone of the sold ones, and lcd1602-check --wiring "
            + backpack::notation(byLoad.front()) + " writes a text in it";
    else if (byLoad.size() > 1)
        prove = "the backlight's load on P" + std::to_string(byLoad.front().backlight) + " fits "
            + wiringName(byLoad[0]) + " and " + wiringName(byLoad[1])
            + " of the sold ones, and lcd1602-check --all-wirings writes a text in each";
    r->next = "if the glass shows full blocks now, the module took the check's read cycles as writes: " + grounded
        + ", but no read can tell its wiring then: " + prove + otherwise;
}

// Where no wiring is known, the backlight lit by one pin alone high, a
// state that no wiring can make a read cycle of: the pin whose load shows
// the backlight's transistor, else P3, the common wiring's backlight pin,
// so that the glass can be seen on the commonest board. A board lit while
// its pin is low is lit by every pin low, as the probes leave them.
void Pcf8574Check::leaveOnePinLit()
{
    if (c.options.backlight == CheckOptions::BacklightOnLow) {
        r->say("  backlight: every pin left low, which lights a board lit while its pin is low");
        return;
    }
    int lit = backpack::COMMON_WIRING.backlight;
    for (int p = 0; p < 8; ++p)
        if (f.lowAlone == backpack::pin(p))
            lit = p;
    t.step("leaving the backlight on");
    if (t.write(backpack::pin(lit)) == 0)
        r->say("  backlight: P" + std::to_string(lit) + " left high alone ("
               + (f.lowAlone ? "its load shows the backlight's transistor" : "the common wiring's backlight pin")
               + "), a state that no wiring reads in");
}

// Where the proof text went out in several wirings, the backlight of each
// lit (on most boards P3 or P7 high): a state in which no sold wiring has
// R/W and E both high.
void Pcf8574Check::leaveBacklightsOn(const std::vector<backpack::Wiring> &written)
{
    uint8_t lit = 0;
    for (const backpack::Wiring &w : written)
        lit |= backpack::pin(w.backlight);
    t.step("leaving the backlight on");
    if (t.write(r->backlightOnHigh ? lit : 0) == 0)
        r->say("  backlight: " + pins(lit) + " left " + (r->backlightOnHigh ? "high" : "low")
               + ", the backlight pins of the wirings written");
    if (bits(lit) > 1)
        r->backlightPin = -1;
}

// Where no controller drove a line, a wiring that the reads allow without
// a fault: a pin reading low alone is its backlight's load, no stuck line.
bool Pcf8574Check::unprovedButClean(const backpack::Wiring &w) const
{
    return !f.driven && f.fits(w) && !faultCount(f, w);
}

// The sold wirings that the reads allow without a fault, where no
// controller drove a line.
std::vector<backpack::Wiring> Pcf8574Check::cleanSold() const
{
    std::vector<backpack::Wiring> clean;
    for (const backpack::Wiring &w : SOLD)
        if (unprovedButClean(w))
            clean.push_back(w);
    return clean;
}

// The sold wiring that the probes proved safe to drive; none if none is.
const backpack::Wiring *Pcf8574Check::provedWiring() const
{
    for (const backpack::Wiring &w : SOLD)
        if (f.safeToDrive(w))
            return &w;
    return nullptr;
}

// The sold wiring that the probes proved safe, the ones that --wiring
// gives when the probes allow them, or with --all-wirings, where no
// controller drove anything, every sold wiring that fits.
std::vector<backpack::Wiring> Pcf8574Check::wiringsToDrive(std::string *why)
{
    std::vector<backpack::Wiring> order;
    if (!c.options.wirings.empty()) {
        for (const backpack::Wiring &w : c.options.wirings) {
            if (f.safeToDrive(w) || unprovedButClean(w))
                order.push_back(w);
            else
                r->say("  the wiring " + backpack::notation(w) + " is not driven: "
                       + (!f.fits(w)      ? "the reads rule it out"
                              : f.driven ? "the reads do not prove that it would not fight the controller"
                                         : "in it, the reads would need a stuck line"));
        }
        *why = "none of the wirings given is driven";
        return order;
    }
    if (const backpack::Wiring *found = provedWiring())
        return {*found};
    if (!f.driven && c.options.allWirings) {
        for (const backpack::Wiring &w : SOLD)
            if (unprovedButClean(w))
                order.push_back(w);
        *why = "no sold wiring fits the reads";
        return order;
    }
    if (!f.driven)
        *why = "no controller drove a line low in " + std::to_string(f.readCycles)
            + " read cycles: no wiring is driven, as none is told";
    else
        *why = "the wiring is not told: the controller drove " + pins(f.driven) + " low"
            + (f.data ? ", the data lines are on " + pins(f.data) : "")
            + (f.rwEn ? ", R/W and E on " + pins(f.rwEn) : "")
            + "; no sold wiring is proved safe to drive, so none is driven";
    return order;
}

void Pcf8574Check::describePins()
{
    if (!f.stuckHigh && !f.lowAlone)
        r->say("  pins: each reads back as written, all low and each alone high: a PCF8574");
    if (f.stuckHigh)
        r->say("  pins: " + pins(f.stuckHigh) + " read high though written low");
    if (f.lowAlone)
        r->say("  pins: " + pins(f.lowAlone) + " read low though written high with the others low");
    if (f.driven)
        r->say("  in " + std::to_string(f.readCycles) + " read cycles with all pins high, a controller drove "
               + pins(f.driven) + " low: data lines");
    else
        r->say("  in " + std::to_string(f.readCycles) + " read cycles with all pins high, no line was driven low");
    if (f.data)
        r->say("  the data lines are on " + pins(f.data)
               + (f.rwEn ? "; with one other pin low at a time, " + pins(f.readers)
                         + " still let the controller read (RS and the backlight), so R/W and E are on "
                         + pins(f.rwEn)
                         : ""));
}

void Pcf8574Check::backlightFrom(const backpack::Wiring &w)
{
    r->backlightPin = w.backlight;
    const bool loaded = f.lowAlone & backpack::pin(w.backlight);
    r->backlightOnHigh = loaded || c.options.backlight != CheckOptions::BacklightOnLow;
    r->backlightKnown = loaded || c.options.backlight != CheckOptions::BacklightUnknown;
    if (loaded)
        r->say("  backlight: P" + std::to_string(w.backlight)
               + " reads low though written high: the backlight transistor's load, so it is on when high");
    else if (!r->backlightKnown)
        r->say("  backlight: P" + std::to_string(w.backlight)
               + " carries no load, and a board lit while its pin is low reads the same, so its polarity is "
                 "unknown: it is driven as on when high, as on most boards (lcd1602-check --backlight on-low for "
                 "a board lit while the pin is low)");
}

// The backlight lit where the module is not driven: its pin alone high (or
// every pin low, for a board lit while it is low), a state in which no
// wiring has R/W and E both high.
void Pcf8574Check::leaveBacklightOn(const backpack::Wiring &w)
{
    t.step("leaving the backlight on");
    if (t.write(r->backlightOnHigh ? backpack::pin(w.backlight) : 0) != 0)
        return;
    if (r->backlightKnown)
        r->say("  backlight: left on, P" + std::to_string(w.backlight) + (r->backlightOnHigh ? " high" : " low"));
    else
        r->say("  backlight: P" + std::to_string(w.backlight) + " left high, which lights most boards");
}

// The stuck lines, each with its pins; the controller is not driven.
void Pcf8574Check::namePins(const backpack::Wiring &w)
{
    r->outcome = DeviceReport::Fault;
    r->wiring = backpack::notation(w);
    const uint8_t stuckLow = uint8_t(f.lowAlone & ~backpack::pin(w.backlight));
    std::string summary;
    for (int p = 0; p < 8; ++p) {
        const uint8_t bit = backpack::pin(p);
        if (!((f.stuckHigh | stuckLow) & bit))
            continue;
        const bool high = f.stuckHigh & bit;
        std::string place = "P" + std::to_string(p) + " of the expander";
        for (int i = 0; i < 4; ++i)
            if (w.data[i] == p)
                place += " and pin " + std::to_string(MODULE_PIN_DB4 + i) + " of the module";
        const std::string fault = lineOnPin(w, p) + " stuck " + (high ? "high" : "low") + " (" + place + ")";
        r->faults.push_back(fault);
        r->say("  " + pinsWithLines(bit, w) + " reads " + (high ? "high though written low" : "low though written high"));
        summary += (summary.empty() ? "" : ", ") + fault;
    }
    r->say("  the controller is not driven while a line is stuck");
    r->summary = "a module in " + wiringName(w) + " with " + summary;
    r->next = "look for a solder bridge to " + std::string(f.stuckHigh && stuckLow ? "the supply or ground" : f.stuckHigh ? "the supply" : "ground")
        + " or a damaged line at the pins named";
}

// Brings the display up in the wiring and reads it back; true when it works.
bool Pcf8574Check::drive(const backpack::Wiring &w, bool found)
{
    if (r->backlightPin != w.backlight)
        backlightFrom(w);
    r->say(std::string("  ") + (found ? "the reads tell " : "driving, as asked, ") + wiringName(w) + " ("
           + pinsInWords(w) + "): bringing the display up and reading it back");
    t.step("testing the controller in " + wiringName(w));
    ModuleLink link(t, w, r->backlightOnHigh);
    const ControllerFindings cf = testController(link);
    if (cf.broken)
        return false;
    r->wiring = backpack::notation(w);
    reportController(cf);
    if (cf.works()) {
        r->outcome = DeviceReport::Works;
        r->summary = "works in " + wiringName(w) + ", backlight on P" + std::to_string(w.backlight) + ", "
            + polarity(*r);
        r->next = darkGlassHint(*r);
        finish(w);
        return true;
    }
    if (!cf.busyCleared) {
        r->outcome = found ? DeviceReport::Fault : DeviceReport::NoReads;
        if (found) {
            r->faults.push_back("the controller answered the probes but not as an HD44780 in 4-bit mode");
            r->summary = "a controller answers reads, but its busy flag does not clear in " + wiringName(w);
            r->next = "the module's controller may be damaged, or not an HD44780";
        }
        proofText(w, c.options.allWirings && c.options.wirings.empty());
        return false;
    }
    r->outcome = DeviceReport::Fault;
    if (!cf.counterSteps())
        r->faults.push_back("the address counter does not step");
    if (cf.ramWrong)
        r->faults.push_back("bits on " + dataLines(cf.wrongLines) + " read back wrong");
    if (!cf.wrongRowStarts.empty())
        r->faults.push_back("a row start does not hold its byte");
    if (cf.cellsWrong)
        r->faults.push_back(std::to_string(cf.cellsWrong) + " of the 80 cells do not hold their address");
    std::string list;
    for (const std::string &fault : r->faults)
        list += (list.empty() ? "" : "; ") + fault;
    r->summary = "a module in " + wiringName(w) + " that answers but " + list;
    r->next = cf.ramWrong ? "look at the solder joints of " + dataLines(cf.wrongLines) + " and the ribbon"
                          : "the controller does not behave as an HD44780's does: the module may be damaged";
    finish(w);
    return true;
}

void Pcf8574Check::proofText(const backpack::Wiring &w, bool hold)
{
    ModuleLink link(t, w, r->backlightOnHigh);
    link.init();
    link.print(PROOF_TEXT, proofLabel(w));
    r->say("  \"" + std::string(PROOF_TEXT) + "\" is written to the glass in " + wiringName(w)
           + ": if it shows, writes reach the module in that wiring");
    if (hold)
        sleepMillis(PROOF_HOLD_MS);
}

void Pcf8574Check::reportController(const ControllerFindings &found)
{
    char text[300];
    const double clearMs = found.clearMicros / 1000.0, readMs = found.readMicros / 1000.0;
    if (found.busyCleared) {
        const bool fine = clearMs <= CLEAR_DISPLAY_SLOWEST_MS + readMs;
        std::snprintf(text, sizeof text,
                      "  busy flag: %s, clear at %.2f ms after Clear Display: %s (the datasheet's %.2f ms at 270 kHz, "
                      "%.2f ms at the slowest clock, plus %.2f ms between two reads on this bus)",
                      found.busyAtFirstRead ? "set at the first read" : "already clear at the first read", clearMs,
                      fine ? "in time" : "slow, a controller with a slow clock", CLEAR_DISPLAY_MS,
                      CLEAR_DISPLAY_SLOWEST_MS, readMs);
        r->say(text);
    } else {
        std::snprintf(text, sizeof text, "  busy flag: still set %.2f ms after Clear Display, at the last of %d reads, "
                                         "which gave 0x%s",
                      clearMs, found.busyReads, lcd::hex(unsigned(found.lastBusyRead)).c_str());
        r->say(text + std::string(found.lastBusyRead == 0xFF ? ": the data pins as written, nothing drives them" : ""));
    }
    if (!found.counter.empty()) {
        std::string counter;
        for (int value : found.counter)
            counter += (counter.empty() ? "0x" : ", 0x") + lcd::hex(unsigned(value));
        r->say("  address counter: " + counter + " after 0 to " + std::to_string(found.counter.size() - 1)
               + " characters" + (found.counterSteps() ? ": it steps" : ": it does not step as it should"));
    }
    if (found.ramBytes)
        r->say(found.ramWrong ? "  display RAM: " + std::to_string(found.ramWrong) + " of " + std::to_string(found.ramBytes)
                                    + " pattern bytes read back wrong, the first " + found.firstWrong
                                    + "; the wrong bits are on " + dataLines(found.wrongLines)
                              : "  display RAM: the " + std::to_string(found.ramBytes)
                                    + " pattern bytes in DDRAM and CGRAM read back as written");
    if (found.busyCleared && found.counterSteps() && !found.ramWrong) {
        r->say(found.wrongRowStarts.empty() ? "  row starts: 0x00, 0x40, 0x14 and 0x54 each hold their byte"
                                            : "  row starts: " + std::to_string(found.wrongRowStarts.size())
                                                  + " of 0x00, 0x40, 0x14 and 0x54 do not hold their byte");
        r->say(found.cellsWrong ? "  address lines: " + std::to_string(found.cellsWrong)
                                      + " of the 80 cells do not hold their own address, the first " + found.firstWrongCell
                                : "  address lines: each of the 80 cells holds its own address");
    }
}

// The glass left showing the address, the backlight blinked and left on.
void Pcf8574Check::finish(const backpack::Wiring &w)
{
    t.step("leaving the glass showing its address");
    ModuleLink link(t, w, r->backlightOnHigh);
    link.init();
    const std::string shown = hexAddress(c.address) + (r->works() ? " OK" : " fault");
    link.print(shown);
    const std::string blinks = "; it blinks " + std::to_string(BLINKS) + " times and ";
    if (r->backlightKnown)
        r->say("  backlight: on P" + std::to_string(w.backlight) + ", on when " + (r->backlightOnHigh ? "high" : "low")
               + blinks + "stays on");
    else
        r->say("  backlight: on P" + std::to_string(w.backlight) + ", polarity unknown" + blinks
               + "is left high, which lights most boards");
    for (int i = 0; i < BLINKS; ++i) {
        link.backlight(false);
        sleepMillis(BLINK_HALF_PERIOD_MS);
        link.backlight(true);
        sleepMillis(BLINK_HALF_PERIOD_MS);
    }
    r->say("  the glass shows \"" + shown + "\" now");
    if (r->works() && c.options.soakSeconds > 0)
        soak(w);
}

// Rewrites the address on the glass and reads it back for the soak's time,
// counting the rounds that failed, with their times.
void Pcf8574Check::soak(const backpack::Wiring &w)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const std::string shown = hexAddress(c.address) + " OK";
    int rounds = 0, errors = 0;
    std::string times;
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double elapsed = double(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        if (elapsed >= c.options.soakSeconds)
            break;
        ++rounds;
        Transfers round(wire);
        round.step("the soak");
        ModuleLink link(round, w, r->backlightOnHigh);
        link.print(shown);
        link.instruction(hd44780::SET_DDRAM, 50);
        bool wrong = round.broken() || !round.failures().empty();
        for (char ch : shown) {
            const int read = link.read(true);
            wrong = wrong || read != uint8_t(ch);
        }
        if (wrong) {
            char at[32];
            std::snprintf(at, sizeof at, "%.2f s", elapsed);
            if (errors++ < 10)
                times += (times.empty() ? "" : ", ") + std::string(at);
        }
    }
    char text[200];
    std::snprintf(text, sizeof text, "  soak: %d rounds of writing and reading back in %d s, %d with errors", rounds,
                  c.options.soakSeconds, errors);
    r->say(text + (errors ? ", at " + times : std::string()));
    if (errors) {
        r->outcome = DeviceReport::Fault;
        r->faults.push_back(std::to_string(errors) + " of " + std::to_string(rounds) + " soak rounds failed");
        r->summary = "works, but " + std::to_string(errors) + " of " + std::to_string(rounds)
            + " rounds of the soak failed: an intermittent joint";
        r->next = "reflow the backpack's joints and check the bus wires, then soak again";
    }
}

void Pcf8574Check::busFailed()
{
    const Transfers::Failure &last = t.failures().back();
    r->outcome = DeviceReport::BusFailed;
    r->wiring = r->wiring.empty() ? "unknown" : r->wiring;
    r->faults = {"the bus failed while " + last.step + ": " + errorWords(last.error)};
    r->summary = "the bus failed while " + last.step + " (" + errorWords(last.error)
        + "), also when tried again: nothing is said of the module";
    r->next = busAdvice(last.error);
    r->say("  a transfer failed twice while " + last.step + ": " + errorWords(last.error));
}

// A transfer that failed once and went through again: the results stand,
// but the verdict names the bus.
void Pcf8574Check::recoveredFailures()
{
    if (t.failures().empty())
        return;
    const Transfers::Failure &first = t.failures().front();
    for (const Transfers::Failure &failure : t.failures())
        r->say("  transfer " + std::to_string(failure.transfer) + " failed while " + failure.step + " ("
               + errorWords(failure.error) + ") and went through when tried again");
    r->outcome = DeviceReport::BusFailed;
    r->retried = true;
    r->faults.push_back("a transfer failed while " + first.step + ": " + errorWords(first.error));
    r->summary = "a transfer failed while " + first.step + " (" + errorWords(first.error)
        + ") and went through when tried again: the bus is not reliable, so the module is not judged";
    r->next = busAdvice(first.error);
}

}  // namespace

bool checkPcf8574(const DeviceContext &c, DeviceReport *r)
{
    r->family = c.address >= PCF8574A_FIRST && c.address <= PCF8574A_LAST ? "PCF8574A" : "PCF8574";
    pcf8574 wire(c.line, c.address);
    if (!wire.get_isconnected()) {
        r->outcome = DeviceReport::BusFailed;
        r->wiring = "unknown";
        r->faults.push_back("the address cannot be selected");
        r->summary = "the device cannot be opened or selected";
        r->next = "see the details";
        return true;
    }
    Pcf8574Check check(c, r, wire);
    check.run();
    return true;
}
