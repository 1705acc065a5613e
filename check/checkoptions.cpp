// SPDX-License-Identifier: MIT
#include "checkoptions.h"

#include "chipfamily.h"

#include "i2c/i2cbus.h"
#include "optiontext.h"

namespace {

void addRange(std::vector<int> *addresses, int first, int last)
{
    for (int a = first; a <= last; ++a)
        addresses->push_back(a);
}

// The value of an option, from "--name=value" or the next argument; false
// with *error set when there is none.
bool valueOf(const std::string &arg, const std::string &name, int argc, char **argv, int *i, std::string *value,
             std::string *error)
{
    if (arg.size() > name.size()) {
        *value = arg.substr(name.size() + 1);
        return true;
    }
    if (*i + 1 < argc) {
        *value = argv[++*i];
        return true;
    }
    *error = "option '" + name + "' needs a value";
    return false;
}

bool isOption(const std::string &arg, const std::string &name)
{
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

}  // namespace

CheckOptions CheckOptions::parse(int argc, char **argv)
{
    CheckOptions o;
    bool help = false, version = false, lineGiven = false, addressesGiven = false;
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--all-wirings") {
            o.allWirings = true;
        } else if (isOption(arg, "--line")) {
            if (!valueOf(arg, "--line", argc, argv, &i, &value, &o.error))
                break;
            if (lineGiven)
                o.error = "option '--line' is given more than once";
            else
                o.error = optiontext::lineProblem(value, &o.line);
            lineGiven = true;
        } else if (isOption(arg, "--address") || isOption(arg, "--addresses")) {
            const std::string name = isOption(arg, "--address") ? "--address" : "--addresses";
            if (!valueOf(arg, name, argc, argv, &i, &value, &o.error))
                break;
            if (addressesGiven) {
                o.error = "give --address or --addresses once";
                break;
            }
            addressesGiven = true;
            int first = 0, last = 0;
            if (name == "--addresses") {
                o.error = optiontext::addressesProblem(value, &first, &last);
            } else {
                o.error = optiontext::deviceAddressProblem(name, value, &first);
                last = first;
            }
            if (o.error.empty())
                addRange(&o.addresses, first, last);
        } else if (arg.compare(0, 1, "-") == 0) {
            o.error = "unknown option '" + arg + "'";
        } else {
            o.error = "unexpected argument '" + arg + "': lcd1602-check takes options only";
        }
    }

    if (!o.error.empty())
        o.outcome = Error;
    else if (help)
        o.outcome = Help;
    else if (version)
        o.outcome = Version;
    if (!addressesGiven) {
        addRange(&o.addresses, PCF8574_FIRST, PCF8574_LAST);
        addRange(&o.addresses, PCF8574A_FIRST, PCF8574A_LAST);
    }
    return o;
}

std::string CheckOptions::usage()
{
    return std::string("Usage: lcd1602-check [--line N] [--address ADDR | --addresses FIRST-LAST] [--all-wirings]\n"
           "Tells whether an LCD1602 module (HD44780) behind a PCF8574 or PCF8574A I2C\n"
           "backpack works, and what is wrong when it does not. It lists the I2C bus\n"
           "lines, probes the backpack addresses on each, and for each device that\n"
           "answers tests the expander's pins, brings the display up, reads it back\n"
           "through the backpack (the busy flag after Clear Display, the address\n"
           "counter, a pattern in the display RAM), blinks the backlight three times\n"
           "and leaves the display showing \"lcd1602-check OK\". The last line is the\n"
           "verdict and the next thing to try.\n"
           "\n"
           "Options:\n"
           "  --line N                check /dev/i2c-N only, not every listed line\n"
           "  --address ADDR          probe this address only\n"
           "  --addresses FIRST-LAST  probe these addresses instead of 0x20-0x27\n"
           "                          (PCF8574) and 0x38-0x3f (PCF8574A); each is\n"
           "                          hexadecimal (0x3f) or decimal (63), ")
        + optiontext::addressRange(i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS) + "\n"
           "  --all-wirings           where the common wiring (P0 RS, P1 R/W, P2 E,\n"
           "                          P3 backlight, P4-P7 D4-D7) reads nothing back,\n"
           "                          also drive the other wiring sold (P4 E, P5 R/W,\n"
           "                          P6 RS, P7 backlight, P0-P3 D4-D7), each only\n"
           "                          after saying so: a wiring that is not the\n"
           "                          backpack's own may make the controller drive\n"
           "                          lines that the expander holds low\n"
           "  -h, --help              show this help and exit\n"
           "      --version           show the version and exit\n"
           "\n"
           "Exit status: 0 when a working module was found, 1 when none was, 2 for a\n"
           "bad command line.\n"
        + optiontext::manualLine("lcd1602-check");
}
