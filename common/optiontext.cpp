// SPDX-License-Identifier: MIT
#include "optiontext.h"

#include "i2c/i2cbus.h"

#include <cstdio>

namespace optiontext {

namespace {

// Words the programs' answers about their command lines and checks bus lines and addresses. The
// checking functions hand the value to the i2cbus parsers and turn the verdict into text: an empty
// string means the value was accepted, and the output is to be used only then. The limits named in
// the address messages are the same i2cbus constants that the parsers are given, so text and check
// agree.
std::string hexAddress(int address)
{
    // The mask keeps the number to two hexadecimal digits, so the text takes four characters and
    // the ending null, within the eight.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(address) & 0xFFu);
    return text;
}

// A well-formed address that is not among those `range` names.
std::string outOfRange(const std::string &option, const std::string &value, const std::string &range)
{
    return "address '" + value + "' for " + option + " is out of range: give " + range;
}

}  // namespace

std::string versionLine(const std::string &program)
{
    // LCD1602_VERSION has to be a macro for a string literal, since it is joined to the literals
    // beside it at compile time.
    return program + " " LCD1602_VERSION "\n";
}

std::string refusal(const std::string &program, const std::string &problem)
{
    return program + ": " + problem + "; see '" + program + " --help'\n";
}

std::string manualLine(const std::string &program)
{
    return "See the manual page: man " + program + ".\n";
}

std::string addressRange(int low, int high)
{
    return hexAddress(low) + " to " + hexAddress(high);
}

std::string deviceOutOfRange(const std::string &option, const std::string &value)
{
    return outOfRange(option, value, addressRange(i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS));
}

std::string lineProblem(const std::string &value, int *line)
{
    switch (i2cbus::parseLine(value, line)) {
    case i2cbus::Parse::Valid:
        return std::string();
    case i2cbus::Parse::OutOfRange:
        return "bus line number '" + value + "' for --line is out of range: give 0 to "
            + std::to_string(i2cbus::LAST_LINE);
    case i2cbus::Parse::Malformed:
        break;
    }
    return "bad bus line number '" + value + "' for --line: give 0 or more, as 1 for /dev/i2c-1";
}

std::string deviceAddressProblem(const std::string &option, const std::string &value, int *address)
{
    switch (i2cbus::parseAddress(value, i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS, address)) {
    case i2cbus::Parse::Valid:
        return std::string();
    case i2cbus::Parse::OutOfRange:
        return deviceOutOfRange(option, value);
    case i2cbus::Parse::Malformed:
        break;
    }
    return "bad address '" + value + "' for " + option + ": give it hexadecimal (0x27) or decimal (39)";
}

std::string anyAddressProblem(const std::string &option, const std::string &value, int *address)
{
    // Built before parsing because both refusals, out of range and malformed, end with it.
    const std::string range = "a 7-bit address, " + addressRange(i2cbus::FIRST_ADDRESS, i2cbus::LAST_ADDRESS);
    switch (i2cbus::parseAddress(value, i2cbus::FIRST_ADDRESS, i2cbus::LAST_ADDRESS, address)) {
    case i2cbus::Parse::Valid:
        return std::string();
    case i2cbus::Parse::OutOfRange:
        return outOfRange(option, value, range);
    case i2cbus::Parse::Malformed:
        break;
    }
    return "bad address '" + value + "' for " + option + ": give " + range;
}

std::string addressesProblem(const std::string &value, int *first, int *last)
{
    // The text that an out-of-range message quotes. It starts as the whole value, which is right
    // for a single address; for a range, parseRange gets a pointer to it.
    std::string wrong = value;
    int from = 0, to = 0;
    // One address, as i2cdetect shows it, is the range of that address alone.
    const bool single = value.find('-') == std::string::npos;
    const i2cbus::Parse verdict = single
        ? i2cbus::parseAddress(value, i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS, &from)
        : i2cbus::parseRange(value, i2cbus::FIRST_DEVICE_ADDRESS, i2cbus::LAST_DEVICE_ADDRESS, &from, &to, &wrong);
    // parseAddress is given only from, so a single address is copied to the other end: 0x27
    // becomes 39 to 39.
    if (single)
        to = from;
    switch (verdict) {
    case i2cbus::Parse::Malformed:
        return "bad address range '" + value + "' for --addresses: give FIRST-LAST or one address, each "
               "hexadecimal (0x38) or decimal (56)";
    case i2cbus::Parse::OutOfRange:
        return deviceOutOfRange("--addresses", wrong);
    case i2cbus::Parse::Valid:
        break;
    }
    // Equal ends pass, as a single address needs, while 0x27-0x20 gives 39 above 32 and is
    // refused. The caller's variables are written only after this last check, so a refusal leaves
    // them as they were.
    if (from > to)
        return "address range '" + value + "' for --addresses runs backwards: FIRST is above LAST";
    *first = from;
    *last = to;
    return std::string();
}

}  // namespace optiontext
