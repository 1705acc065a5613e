// SPDX-License-Identifier: MIT
#include "checkoptions.h"

#include "chipfamily.h"
#include "wiringtext.h"

#include "arguments.h"
#include "i2c/i2cbus.h"
#include "lcd/wiring.h"
#include "optiontext.h"

#include <cstdlib>

namespace {

// A day: longer soaks are a mistake on the command line.
constexpr int MAX_SOAK_SECONDS = 86400;

// Appends with both ends included, so successive calls build one list in probing order. 0x20 and
// 0x27 add eight addresses, equal ends add one, and a first above last adds none.
void addRange(std::vector<int> *addresses, int first, int last)
{
    for (int a = first; a <= last; ++a)
        addresses->push_back(a);
}

// A whole number in decimal digits, as --soak takes its seconds.
bool readDigits(const std::string &value, int *number)
{
    // Signs, spaces and the empty string are refused here, since atoi would quietly accept them or
    // give 0. The limit of nine digits keeps the largest value, 999999999, within a 32-bit int. On
    // refusal *number is left as it was.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 9)
        return false;
    *number = std::atoi(value.c_str());
    return true;
}

}  // namespace

// Reads the arguments left to right and stops at the first error, so o.error holds the reason for
// the earliest one. Help and version are only noted in the loop; what to do is settled after it,
// when errors, help and version are all known.
CheckOptions CheckOptions::parse(int argc, char **argv)
{
    CheckOptions o;
    bool help = false, version = false, lineGiven = false, addressesGiven = false;
    for (Arguments args(argc, argv); !args.atEnd() && o.error.empty(); args.next()) {
        const std::string &arg = args.current();
        std::string value;
        if (args.isHelp()) {
            help = true;
        } else if (args.isVersion()) {
            version = true;
        } else if (arg == "--all-wirings") {
            o.allWirings = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (args.is("--wiring")) {
            // A false return leaves the loop at once, with o.error passed in to take the reason;
            // the other options that take a value do the same.
            if (!args.value(&value, &o.error))
                break;
            // The wiring joins the list only when readWiring accepts it, so a refused one never
            // reaches the tests. Repeated options append, in the order given.
            backpack::Wiring w{};
            if (backpack::readWiring(value, backpack::HIGHEST_PIN_8, &w, &o.error))
                o.wirings.push_back(w);
        } else if (args.is("--backlight")) {
            if (!args.value(&value, &o.error))
                break;
            // Only the two exact spellings count. When the option is repeated the last one wins,
            // and without it the polarity stays BacklightUnknown.
            if (value == "on-high" || value == "on-low")
                o.backlight = value == "on-high" ? BacklightOnHigh : BacklightOnLow;
            else
                o.error = "bad backlight '" + value + "' for --backlight: give on-high or on-low";
        } else if (args.is("--soak")) {
            if (!args.value(&value, &o.error))
                break;
            // The digits are read first, so the range is compared only on a number that was really
            // parsed. 0 is refused because soakSeconds uses it for no soak; 86400 passes and 86401
            // does not.
            if (!readDigits(value, &o.soakSeconds) || o.soakSeconds < 1 || o.soakSeconds > MAX_SOAK_SECONDS)
                o.error = "bad soak time '" + value + "' for --soak: give whole seconds, 1 to "
                    + std::to_string(MAX_SOAK_SECONDS);
        } else if (args.is("--line")) {
            if (!args.value(&value, &o.error))
                break;
            // A second --line is an error even with the same number. Otherwise lineProblem's
            // result goes straight into o.error, where an empty string means the value was
            // accepted and the loop goes on.
            if (lineGiven)
                o.error = "option '--line' is given more than once";
            else
                o.error = optiontext::lineProblem(value, &o.line);
            lineGiven = true;
        } else if (args.is("--address") || args.is("--addresses")) {
            // Both spellings share this branch; the name is kept to choose below between a single
            // address and a range.
            const std::string name = args.name();
            if (!args.value(&value, &o.error))
                break;
            // One flag covers both options, so --address 0x27 followed by --addresses 0x20-0x23 is
            // refused instead of the two being merged.
            if (addressesGiven) {
                o.error = "give --address or --addresses once";
                break;
            }
            addressesGiven = true;
            int first = 0, last = 0;
            if (name == "--addresses") {
                o.error = optiontext::addressesProblem(value, &first, &last);
            } else {
                // A single address is treated as a range of one, so both options end in the same
                // addRange call.
                o.error = optiontext::deviceAddressProblem(name, value, &first);
                last = first;
            }
            // Without this test a refused value could leave first and last at 0, and address 0
            // would join the list.
            if (o.error.empty())
                addRange(&o.addresses, first, last);
        } else if (arg.compare(0, 1, "-") == 0) {
            // This has to follow every known option, since it takes whatever still begins with a
            // dash. An empty argument does not match and falls through to the unexpected ones.
            o.error = Arguments::unknownOption(arg);
        } else {
            o.error = "unexpected argument '" + arg + "': lcd1602-check takes options only";
        }
    }

    // With --help followed by a bad option, both flags arrive here set; requestOf alone decides
    // which counts.
    o.request = requestOf(!o.error.empty(), help, version);
    // The defaults are filled in after the loop, so that given addresses replace them instead of
    // adding to them. The PCF8574 range goes first, then the PCF8574A's: 16 addresses in all.
    if (!addressesGiven) {
        addRange(&o.addresses, PCF8574_FIRST, PCF8574_LAST);
        addRange(&o.addresses, PCF8574A_FIRST, PCF8574A_LAST);
    }
    return o;
}

// The address limits come from the i2cbus constants and so follow them, but the option texts, the
// default ranges and the exit statuses are plain literals: a change in parse or in the exit status
// has to be repeated here by hand.
std::string CheckOptions::usage()
{
    return std::string("Usage: lcd1602-check [--line N] [--address ADDR | --addresses FIRST[-LAST]]\n"
           "                     [--wiring LIST]... [--all-wirings] [--backlight on-high|on-low]\n"
           "                     [--soak SECONDS] [--json]\n"
           "Tells whether an LCD1602 module (HD44780) behind a PCF8574 or PCF8574A I2C\n"
           "backpack works, and what is wrong when it does not. It lists the I2C bus\n"
           "lines, probes the backpack addresses on each, and for each device that\n"
           "answers finds the backpack's wiring from reads that cannot make the\n"
           "controller fight the expander, then brings the display up in that wiring\n"
           "and reads it back (the busy flag after Clear Display, the address counter,\n"
           "patterns in the display RAM, the row starts, each of the 80 cells holding\n"
           "its own address), blinks the backlight three times and leaves it on, with\n"
           "the glass showing the module's address (\"0x27 OK\"). The verdict comes\n"
           "first, one line per device, then the details. A transfer that fails is\n"
           "tried again once. The other I2C modules are named too: an MCP23008\n"
           "backpack or an MCP23017 RGB plate at 0x20-0x27, told by its registers\n"
           "(the plate read back; the MCP23008's R/W is tied to ground), and an\n"
           "AiP31068 or ST7032 at 0x3e, which cannot be read: for those the glass\n"
           "tells (\"text written, look at the glass\").\n"
           "\n"
           "Options:\n"
           "  --line N                check /dev/i2c-N only, not every listed line\n"
           "  --address ADDR          probe this address only\n"
           "  --addresses FIRST[-LAST]\n"
           "                          probe FIRST to LAST, or FIRST alone, instead of\n"
           "                          0x20-0x27 (PCF8574) and 0x38-0x3f (PCF8574A);\n"
           "                          each hexadecimal (0x3f) or decimal (63),\n"
           "                          ")
        + optiontext::addressRange(i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS) + "\n"
           "  --wiring LIST           test this wiring, as rs=0,rw=1,en=2,bl=3,d4=4,\n"
           "                          d5=5,d6=6,d7=7, instead of the one the reads\n"
           "                          find; driven only where the reads allow it; may\n"
           "                          be given more than once\n"
           "  --all-wirings           where no controller answers the reads, write a\n"
           "                          text in each sold wiring (data-low with E on P6,\n"
           "                          data-low with E on P4, then the common one), each\n"
           "                          held a moment: the one that shows is the board's\n"
           "  --backlight on-high|on-low\n"
           "                          the backlight's polarity, where its pin's reads\n"
           "                          do not tell it (a loaded pin is on when high);\n"
           "                          without it, an unloaded pin's polarity is said\n"
           "                          unknown and the pin is lit high, as on most boards\n"
           "  --soak SECONDS          on a working module, rewrite and read back for\n"
           "                          that long, counting the errors with their times\n"
           "  --json                  print one JSON object instead of the text\n"
           "  -h, --help              show this help and exit\n"
           "      --version           show the version and exit\n"
           "\n"
           "Exit status: 0 a working module was found; 1 a device answered but no\n"
           "working module was found (a fault was found); 2 a bad command line; 3 the\n"
           "bus could not be used or nothing answered (no line, no access, a bus fault,\n"
           "an empty bus).\n"
        + optiontext::manualLine("lcd1602-check");
}
