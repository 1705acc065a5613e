// SPDX-License-Identifier: MIT
#include "wiringprobe.h"

#include "transfers.h"

namespace {

constexpr uint8_t NO_PINS = 0x00;
constexpr uint8_t ALL_PINS = 0xFF;
constexpr int PINS = 8;
constexpr int DATA_LINES = 4;
// A backpack has four data lines and a backlight: no more pins than these
// can read otherwise than written with the controller idle.
constexpr int MOST_ODD_PINS = DATA_LINES + 1;
// Read cycles with every pin high: at least so many, to step past a cell
// that reads as a full block, and at most so many while data pins are new.
constexpr int FIRST_READS = 8;
constexpr int MOST_READS = 24;
// While no line is driven: read cycles enough to read both nibbles of each
// of the 80 display RAM cells (or of the 64 bytes of CGRAM), the address
// counter stepping once a byte, so that only a controller whose every cell
// holds 0xFF, or none that answers reads, leaves every line high.
constexpr int WHOLE_RAM_READS = 2 * 80 + 8;
// Read cycles after each instruction pattern, and rounds of the probes
// with one control pin low.
constexpr int READS_PER_PATTERN = 2;
constexpr int CONTROL_ROUNDS = 6;

int bits(uint8_t mask)
{
    return __builtin_popcount(mask);
}

// Writes the pins and reads them back: the byte read, or the negative errno.
int writeAndRead(Transfers &t, uint8_t pins)
{
    const int written = t.write(pins);
    return written < 0 ? written : t.read();
}

// One read cycle in every wiring: all pins high, read, all low again.
bool readCycle(Transfers &t, WiringFindings *f)
{
    const int read = writeAndRead(t, ALL_PINS);
    if (read < 0 || t.write(NO_PINS) < 0) {
        f->error = t.error();
        return false;
    }
    ++f->readCycles;
    f->driven |= uint8_t(~read & ~f->lowAlone & ~f->stuckHigh);
    return true;
}

// The pins of a mask, each given a bit of `pattern` in turn.
uint8_t spread(uint8_t mask, unsigned pattern)
{
    uint8_t pins = 0;
    for (int p = 0, bit = 0; p < PINS; ++p)
        if (mask & backpack::pin(p))
            if (pattern & (1u << bit++))
                pins |= backpack::pin(p);
    return pins;
}

// Every pin low, then each alone high: no read cycle in any wiring.
bool readIdlePins(Transfers &t, WiringFindings *f)
{
    const int low = writeAndRead(t, NO_PINS);
    if (low < 0) {
        f->error = t.error();
        return false;
    }
    f->stuckHigh = uint8_t(low);
    bool constant = true, follows = true;
    for (int p = 0; p < PINS; ++p) {
        const uint8_t alone = backpack::pin(p);
        const int read = writeAndRead(t, alone);
        if (read < 0) {
            f->error = t.error();
            return false;
        }
        constant = constant && read == low;
        // With the controller idle, the other pins read as before.
        follows = follows && (read & ~alone) == (low & ~alone);
        if (!(read & alone))
            f->lowAlone |= alone;
    }
    if (t.write(NO_PINS) < 0) {
        f->error = t.error();
        return false;
    }
    f->constant = constant;
    f->constantByte = uint8_t(low);
    f->expander = !constant && follows && bits(uint8_t(f->stuckHigh | f->lowAlone)) <= MOST_ODD_PINS;
    return true;
}

// Instructions, with the known data pins in every pattern and each other
// pin that may be E alone high, each followed by read cycles.
bool seekDataPins(Transfers &t, WiringFindings *f)
{
    const uint8_t known = f->knownData();
    // R/W and E are among these: no data pin, no backlight's load.
    const uint8_t control = uint8_t(~known & ~f->lowAlone);
    for (unsigned pattern = 0; pattern < (1u << bits(known)) && bits(f->knownData()) < DATA_LINES; ++pattern) {
        const uint8_t data = spread(known, pattern);
        for (int p = 0; p < PINS; ++p) {
            if (!(control & backpack::pin(p)))
                continue;
            if (t.write(uint8_t(data | backpack::pin(p))) < 0 || t.write(data) < 0) {
                f->error = t.error();
                return false;
            }
        }
        if (t.write(NO_PINS) < 0) {
            f->error = t.error();
            return false;
        }
        for (int i = 0; i < READS_PER_PATTERN; ++i)
            if (!readCycle(t, f))
                return false;
    }
    return true;
}

// Every pin high but one of the four that carry no data line.
bool readControlPins(Transfers &t, WiringFindings *f)
{
    const uint8_t control = uint8_t(~f->data);
    f->readers = uint8_t(f->lowAlone & control);
    for (int round = 0; round < CONTROL_ROUNDS && bits(f->readers) < 2; ++round) {
        for (int p = 0; p < PINS; ++p) {
            const uint8_t low = backpack::pin(p);
            if (!(control & low))
                continue;
            const int read = writeAndRead(t, uint8_t(~low));
            if (read < 0 || t.write(NO_PINS) < 0) {
                f->error = t.error();
                return false;
            }
            if (~read & f->data & ~f->stuckHigh)
                f->readers |= low;
        }
    }
    if (bits(f->readers) == 2)
        f->rwEn = uint8_t(control & ~f->readers);
    return true;
}

}  // namespace

bool WiringFindings::fits(const backpack::Wiring &w) const
{
    const uint8_t dataPins = backpack::dataMask(w);
    const uint8_t rwEnPins = uint8_t(backpack::pin(w.rw) | backpack::pin(w.en));
    return !(stuckHigh & ~dataPins) && !(lowAlone & ~(dataPins | backpack::pin(w.backlight)))
        && !(driven & ~dataPins) && (!data || data == dataPins) && (!rwEn || rwEn == rwEnPins)
        && !(readers & rwEnPins);
}

bool WiringFindings::safeToDrive(const backpack::Wiring &w) const
{
    return data == backpack::dataMask(w) && rwEn == (backpack::pin(w.rw) | backpack::pin(w.en));
}

WiringFindings probeWiring(Transfers &t)
{
    WiringFindings f;
    t.step("reading the pins");
    if (!readIdlePins(t, &f) || !f.expander)
        return f;
    t.step("reading what the controller drives");
    for (int i = 0; i < MOST_READS && (i < FIRST_READS || bits(f.knownData()) < DATA_LINES); ++i)
        if (!readCycle(t, &f))
            return f;
    while (!f.driven && f.readCycles < WHOLE_RAM_READS)
        if (!readCycle(t, &f))
            return f;
    if (bits(f.knownData()) > DATA_LINES) {
        f.expander = false;
        return f;
    }
    if (f.driven && bits(f.knownData()) < DATA_LINES && !seekDataPins(t, &f))
        return f;
    if (bits(f.knownData()) != DATA_LINES || f.stuckHigh || (f.lowAlone & f.knownData()))
        return f;
    f.data = f.knownData();
    t.step("telling R/W and E from RS and the backlight");
    readControlPins(t, &f);
    return f;
}
