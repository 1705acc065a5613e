// SPDX-License-Identifier: MIT
#include "lcd/modules.h"

#include "i2c/pcf8574.h"
#include "lcd/expanders.h"
#include "lcd/native.h"
#include "lcd/wiring.h"

namespace lcd {

namespace {

// Maps each display module kind to its name, I2C address range, highest expander pin, default
// wiring and the transport that drives it. The name lookups and the printed list share one table,
// while the other functions branch on the kind themselves. A new kind needs a row in the table and
// a look at each of those branches, since several fall back to a default instead of failing.
struct Family {
    Module kind;
    const char *name;
};

const Family FAMILIES[] = {
    {Module::Pcf8574, "pcf8574"}, {Module::Mcp23008, "mcp23008"}, {Module::Mcp23017, "mcp23017"},
    {Module::Aip31068, "aip31068"}, {Module::St7032, "st7032"},
};

// The MCP230xx's address pins A2 A1 A0 after 0x20, as the PCF8574's.
constexpr int MCP230XX_FIRST = 0x20, MCP230XX_LAST = 0x27;

}  // namespace

const char *moduleName(Module kind)
{
    for (const Family &f : FAMILIES)
        if (f.kind == kind)
            return f.name;
    return "";
}

// Matches the exact, case-sensitive name; `*kind` is written only on a match, so the caller's
// value survives an unknown name.
bool moduleKind(const std::string &name, Module *kind)
{
    for (const Family &f : FAMILIES) {
        if (name == f.name) {
            *kind = f.kind;
            return true;
        }
    }
    return false;
}

std::string moduleNames()
{
    std::string names;
    for (const Family &f : FAMILIES)
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

bool isNative(Module kind)
{
    return kind == Module::Aip31068 || kind == Module::St7032;
}

int firstAddress(Module kind)
{
    if (isNative(kind))
        return native::ADDRESS;
    // The native kinds have returned by now, so whatever is not a PCF8574 here is an MCP230xx,
    // from 0x20 to 0x27.
    return kind == Module::Pcf8574 ? PCF8574_FIRST : MCP230XX_FIRST;
}

int lastAddress(Module kind)
{
    if (isNative(kind))
        return native::ADDRESS;
    return kind == Module::Pcf8574 ? PCF8574_LAST : MCP230XX_LAST;
}

int highestPin(Module kind)
{
    return kind == Module::Mcp23017 ? backpack::HIGHEST_PIN_16 : backpack::HIGHEST_PIN_8;
}

backpack::Wiring defaultWiring(Module kind)
{
    switch (kind) {
    case Module::Mcp23008:
        return MCP23008_WIRING;
    case Module::Mcp23017:
        return PLATE_WIRING;
    // Also reached by the native kinds, for which openModule() leaves the wiring unused.
    default:
        return backpack::COMMON_WIRING;
    }
}

// Expander kinds ignore `ledAddress` and native kinds ignore `wiring`. A non-null result does not
// prove that the device opened: pcf8574 and NativeTransport keep a failed open as state to be
// asked for.
std::unique_ptr<Transport> openModule(Module kind, int line, int address, const backpack::Wiring &wiring,
                                      int ledAddress)
{
    switch (kind) {
    case Module::Pcf8574:
        return std::make_unique<Pcf8574Transport>(std::make_unique<pcf8574>(line, address), wiring);
    case Module::Mcp23008:
        return std::make_unique<Mcp23008Transport>(line, address, wiring);
    case Module::Mcp23017:
        return std::make_unique<Mcp23017Transport>(line, address, wiring);
    case Module::Aip31068:
        return std::make_unique<NativeTransport>(NativeTransport::Aip31068, line, address, ledAddress);
    case Module::St7032:
        return std::make_unique<NativeTransport>(NativeTransport::St7032, line, address, ledAddress);
    }
    return nullptr;
}

}  // namespace lcd
