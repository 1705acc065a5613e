// SPDX-License-Identifier: MIT
#include "lcd/wiring.h"

#include <cctype>

namespace backpack {

namespace {

// The lines of a wiring as the notation names them, in its order.
const char *const LINES[] = {"rs", "rw", "en", "bl", "d4", "d5", "d6", "d7"};
// Doubles as the "no such line" answer of readItem(), being one past the last index.
constexpr int LINE_COUNT = 8;

int *linePin(Wiring *w, int line)
{
    // Must keep the order of LINES, as both are indexed by the same number: index 4 is "d4" there
    // and data[0] here.
    int *pins[LINE_COUNT] = {&w->rs, &w->rw, &w->en, &w->backlight, &w->data[0], &w->data[1], &w->data[2], &w->data[3]};
    return pins[line];
}

std::string trimmed(const std::string &text)
{
    std::string::size_type begin = 0, end = text.size();
    // The cast matters: std::isspace is undefined for negative char values. Text of nothing but
    // whitespace ends with begin == end and gives an empty string.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One item "name=pin": the index in LINES of its line (LINE_COUNT for no
// line or no item) and its pin's digits.
int readItem(const std::string &item, std::string *digits)
{
    // The first '=' divides the item; in "d4=5=6" the rest, "5=6", then fails the digit check.
    const std::string::size_type equals = item.find('=');
    if (equals == std::string::npos)
        return LINE_COUNT;
    const std::string name = trimmed(item.substr(0, equals));
    *digits = trimmed(item.substr(equals + 1));
    // Without this test "rs=" would pass the digit loop and be read as pin 0.
    if (digits->empty())
        return LINE_COUNT;
    for (char c : *digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return LINE_COUNT;
    int line = 0;
    while (line < LINE_COUNT && name != LINES[line])
        ++line;
    return line;
}

}  // namespace

// `*wiring` is written only on success and `*error` only on failure. `highestPin` must not exceed
// HIGHEST_PIN_16, which sizes the pin table.
bool readWiring(const std::string &text, int highestPin, Wiring *wiring, std::string *error)
{
    const std::string range = "0 to " + std::to_string(highestPin);
    const std::string usage = "give every one of rs, rw, en, bl, d4, d5, d6, d7 once with its pin " + range
        + ", as rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    Wiring w{};
    bool lineGiven[LINE_COUNT] = {};
    // The index of the line on each pin, or -1 while the pin is free.
    int pinOwner[HIGHEST_PIN_16 + 1];
    for (int &owner : pinOwner)
        owner = -1;
    // The added comma ends the last item like the others. Empty text or a trailing comma thus
    // yields an empty item, which is refused.
    const std::string items = lower(text) + ',';
    std::string::size_type begin = 0;
    for (std::string::size_type comma; (comma = items.find(',', begin)) != std::string::npos; begin = comma + 1) {
        const std::string item = items.substr(begin, comma - begin);
        std::string digits;
        const int line = readItem(item, &digits);
        if (line == LINE_COUNT) {
            *error = "bad wiring '" + text + "' at '" + trimmed(item) + "': " + usage;
            return false;
        }
        // The value stops growing once it passes the limit, so long digit strings cannot overflow:
        // with a highest pin of 7, "4294967296" stays at 42. The message quotes the digits as
        // given.
        int pin = 0;
        for (char c : digits)
            pin = pin > highestPin ? pin : pin * 10 + (c - '0');
        if (pin > highestPin) {
            *error = "bad wiring '" + text + "': pin " + digits + " of " + LINES[line] + " is not one of " + range;
            return false;
        }
        // Tested before the pin's owner, so "rs=0,rs=0" is reported as a repeated line and not as
        // rs sharing a pin with itself.
        if (lineGiven[line]) {
            *error = "bad wiring '" + text + "': " + LINES[line] + " is given more than once";
            return false;
        }
        if (pinOwner[pin] >= 0) {
            *error = "bad wiring '" + text + "': " + LINES[pinOwner[pin]] + " and " + LINES[line] + " are both on pin "
                + std::to_string(pin);
            return false;
        }
        lineGiven[line] = true;
        pinOwner[pin] = line;
        *linePin(&w, line) = pin;
    }
    // Repeats were refused above, so only missing lines are left to find; the first one in the
    // order of LINES is named.
    for (int line = 0; line < LINE_COUNT; ++line) {
        if (!lineGiven[line]) {
            *error = "bad wiring '" + text + "': " + LINES[line] + " is missing; " + usage;
            return false;
        }
    }
    *wiring = w;
    return true;
}

}  // namespace backpack
