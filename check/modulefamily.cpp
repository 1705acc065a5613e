// SPDX-License-Identifier: MIT
#include "modulefamily.h"

#include "i2c/i2cbus.h"
#include "i2c/smbusdevice.h"
#include "lcd/expanders.h"
#include "lcd/hd44780.h"
#include "lcd/lcd1602.h"
#include "lcd/native.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace modulefamily {

namespace {

// The registers that a read steps through before the pointer wraps: the
// MCP23008's; the MCP23017's are REGISTER_READ.
constexpr int MCP23008_REGISTERS = 11;
static_assert(REGISTER_READ == 22, "a read of the MCP23017's 22 registers");

// The execution time of a character or an instruction other than Clear
// Display and Return Home, as the driver waits it.
constexpr unsigned EXECUTION_US = 50;

lcd::Module moduleOf(Found found)
{
    switch (found) {
    case Found::Mcp23008:
        return lcd::Module::Mcp23008;
    case Found::Mcp23017:
        return lcd::Module::Mcp23017;
    default:
        // The ST7032's initialisation: its extended instructions are Set
        // CGRAM Address and Cursor Shift to an AiP31068, harmless there.
        return lcd::Module::St7032;
    }
}

// The rows of `text` as the driver writes them.
std::string row(const std::string &text, int r)
{
    const std::string::size_type newline = text.find('\n');
    if (r == 0)
        return text.substr(0, newline);
    return newline == std::string::npos ? std::string() : text.substr(newline + 1);
}

// Reads the rows back from DDRAM; the first difference in words, empty
// when they hold the text.
std::string readBack(lcd1602 &lcd, const std::string &text)
{
    for (int r = 0; r < 2; ++r) {
        const std::string expected = row(text, r);
        lcd.ddramaddress(r * hd44780::LINE2_ADDRESS);
        for (std::string::size_type i = 0; i < expected.size(); ++i) {
            const int value = lcd.read4(1);
            hd44780::delay(EXECUTION_US);
            if (value < 0)
                return "reading row " + std::to_string(r) + " failed: " + strerror(-value);
            if (value != static_cast<unsigned char>(expected[i]))
                return "row " + std::to_string(r) + " reads back wrong at column " + std::to_string(i);
        }
    }
    return std::string();
}

}  // namespace

int readRegisterFile(int line, int address, uint8_t bytes[REGISTER_READ])
{
    smbusdevice chip(line, address);
    if (!chip.get_isconnected())
        return -ENXIO;
    const int n = chip.readbytes(bytes, REGISTER_READ);
    return n < 0 ? n : n == REGISTER_READ ? 0 : -EIO;
}

Found classify(const uint8_t bytes[REGISTER_READ])
{
    bool same = true, mcp23008 = true;
    for (int i = 1; i < REGISTER_READ; ++i)
        same = same && bytes[i] == bytes[0];
    for (int i = 0; i + MCP23008_REGISTERS < REGISTER_READ; ++i)
        mcp23008 = mcp23008 && bytes[i] == bytes[i + MCP23008_REGISTERS];
    if (same)
        return Found::Nothing;
    return mcp23008 ? Found::Mcp23008 : Found::Mcp23017;
}

Found recogniseExpander(int line, int address)
{
    uint8_t bytes[REGISTER_READ];
    return readRegisterFile(line, address, bytes) < 0 ? Found::Nothing : classify(bytes);
}

namespace {

// Whether the address acknowledges the probe on a descriptor of its own.
bool answers(int line, int address, bool (*probe)(int file, int address))
{
    const int file = i2cbus::open(line);
    if (file < 0)
        return false;
    const bool answered = probe(file, address);
    close(file);
    return answered;
}

}  // namespace

bool acknowledgesWrite(int line, int address)
{
    return answers(line, address, i2cbus::probeWrite);
}

bool acknowledgesRead(int line, int address)
{
    return answers(line, address, i2cbus::probe);
}

namespace {

struct Words {
    Found found;
    const char *words;
    const char *name;
};

const Words FAMILIES[] = {
    {Found::Mcp23008, "an MCP23008 backpack", "mcp23008"},
    {Found::Mcp23017, "an MCP23017 RGB plate", "mcp23017"},
    {Found::Native, "a native I2C controller (AiP31068 or ST7032)", "native"},
    {Found::Nothing, "nothing", ""},
};

const Words &wordsOf(Found found)
{
    for (const Words &w : FAMILIES)
        if (w.found == found)
            return w;
    return FAMILIES[3];
}

}  // namespace

std::string familyWords(Found found)
{
    return wordsOf(found).words;
}

std::string familyName(Found found)
{
    return wordsOf(found).name;
}

Result test(Found found, int line, int address, const std::string &text)
{
    Result result;
    const lcd::Module module = moduleOf(found);
    std::unique_ptr<lcd::Transport> transport =
        lcd::openModule(module, line, address, lcd::defaultWiring(module));
    if (!transport->connected()) {
        result.verdict = "its device file could not be opened";
        return result;
    }
    lcd1602 lcd(transport.get());
    lcd.init();
    lcd.displaycontrol(hd44780::DISPLAY_ON, 0, 0);
    lcd.print(text);

    // The busy flag and the address counter, where the module can be read.
    const int status = lcd.read4(0);
    if ((result.error = lcd.get_wireerror())) {
        result.verdict = std::string("a transfer failed: ") + strerror(result.error);
        return result;
    }
    if (status == -EOPNOTSUPP) {
        result.writeOnly = true;
        result.verdict = "text written, look at the glass";
        return result;
    }
    if (status < 0) {
        result.verdict = std::string("reading the busy flag failed: ") + strerror(-status);
        return result;
    }
    if (status & hd44780::BUSY_FLAG) {
        result.verdict = "the controller stays busy: the busy flag reads set long after the last instruction";
        return result;
    }
    hd44780::delay(EXECUTION_US);
    const std::string wrong = readBack(lcd, text);
    if ((result.error = lcd.get_wireerror())) {
        result.verdict = std::string("a transfer failed: ") + strerror(result.error);
        return result;
    }
    result.works = wrong.empty();
    result.verdict = result.works ? "works: the text written reads back" : wrong;
    // The reads moved the address counter: the cursor back after the text.
    lcd.ddramaddress(int(row(text, 0).size()));
    return result;
}

}  // namespace modulefamily
