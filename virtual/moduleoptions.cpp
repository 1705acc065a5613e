// SPDX-License-Identifier: MIT
#include "moduleoptions.h"

#include "backpackoptions.h"
#include "optionvalues.h"

#include "lcd/wiring.h"

#include <algorithm>
#include <utility>

namespace {

// The addresses on the line and what holds each: no two devices share one.
class AddressBook
{
public:
    // False, with *error naming both holders, where the address is held.
    bool take(int address, const QString &what, QString *error)
    {
        // On a clash the book stays as it was, and the text names the address, its first holder
        // and the newcomer, in that order.
        for (const auto &[held, holder] : taken) {
            if (held == address) {
                *error = QStringLiteral("address %1 is taken by %2: %3 needs another")
                             .arg(hexAddress(address), holder, what);
                return false;
            }
        }
        taken.push_back({address, what});
        return true;
    }

private:
    std::vector<std::pair<int, QString>> taken;
};

// Any one of these counts as a fault given; takeModules refuses them when no module on the line is
// a PCF8574.
bool backpackFaultsGiven(const sim::Backpack &board)
{
    return board.rwGrounded || !board.moduleFitted || board.stuckLow || board.stuckHigh || board.backlightOnLow
        || board.backlightLoad;
}

// The module's pins: the backpack's faults and wiring on the first PCF8574
// module, the MCP230xx's wiring on 8 or 16 pins; a controller that takes
// its bytes itself has none.
QString wireModule(const Options &o, const ModulesGiven::Module &given, bool *backpackTaken, Options::Module *m)
{
    const QString name = QString::fromLatin1(sim::familyName(given.family));
    QString error;
    if (given.family == sim::Family::Pcf8574) {
        // The flag outlives this call: a second PCF8574 finds it set and keeps the board it was
        // built with, free of the command line's faults.
        if (!*backpackTaken)
            m->setup.board = o.backpack;
        *backpackTaken = true;
        // Read after the board is copied, since the copy would overwrite the wiring.
        if (!given.wiring.isEmpty() && !readWiring(given.wiring, &m->setup.board.wiring, &error))
            return error;
    } else if (sim::onExpander(given.family)) {
        const int highest =
            given.family == sim::Family::Mcp23017 ? backpack::HIGHEST_PIN_16 : backpack::HIGHEST_PIN_8;
        if (!given.wiring.isEmpty() && !readExpanderWiring(given.wiring, highest, &m->setup.layout, &error))
            return error;
        // placePresses passes over a module with this set, so an mcp23017 given a --wiring gets no
        // presses.
        m->setup.layoutGiven = !given.wiring.isEmpty();
    } else if (!given.wiring.isEmpty()) {
        return QStringLiteral("--wiring is for a module on an expander: the %1 takes its bytes itself").arg(name);
    }
    return QString();
}

// One module made whole, the first one when `first`, with its place on the
// line in `book`.
QString makeModule(const Options &o, const ModulesGiven::Module &given, bool first, bool addressGiven,
                   bool *backpackTaken, AddressBook *book, Options::Module *m)
{
    const QString name = QString::fromLatin1(sim::familyName(given.family));
    m->setup.family = given.family;
    m->setup.glass = o.glass;
    m->setup.rom = o.rom;
    // Refused even where both addresses are equal; -1 means that --module gave none.
    if (first && addressGiven && given.address >= 0)
        return QStringLiteral("the first module's address is given twice, by --address and by --module %1@%2")
            .arg(name, hexAddress(given.address));
    // With --address 0x3f and two bare pcf8574 modules, the first sits at 0x3f and the second at
    // its family's default. Without --address both get the default, and the book refuses the
    // second.
    m->address = given.address >= 0 ? given.address
        : first && addressGiven     ? o.address
                                    : sim::defaultAddress(given.family);
    const QString error = wireModule(o, given, backpackTaken, m);
    if (!error.isEmpty())
        return error;
    if (given.rgb >= 0) {
        if (sim::onExpander(given.family))
            return QStringLiteral("--rgb is for a native controller (aip31068 or st7032), not the %1").arg(name);
        m->ledAddress = given.rgb;
        m->setup.rgb = true;
    }
    QString taken;
    // The module's own address goes in first, so an LED driver at that same address is refused
    // too. A negative ledAddress means no driver and takes no place.
    if (!book->take(m->address, QStringLiteral("the %1 module").arg(name), &taken)
        || (m->ledAddress >= 0 && !book->take(m->ledAddress, QStringLiteral("the LED driver of the %1").arg(name), &taken)))
        return taken;
    return QString();
}

// Each press on the plate with its buttons, the first --module mcp23017 of
// its own wiring.
QString placePresses(Options &o, const QStringList &pressed)
{
    QString error;
    for (const QString &press : pressed) {
        Options::Press p{};
        if (!readPress(press, &p.button, &p.atMs, &p.holdMs, &error))
            return error;
        // The search is the same for each press, so all of them land on one module. It comes after
        // the press is read, so a malformed press is reported before a missing plate.
        const auto plate = std::find_if(o.modules.begin(), o.modules.end(), [](const Options::Module &m) {
            return m.setup.family == sim::Family::Mcp23017 && !m.setup.layoutGiven;
        });
        if (plate == o.modules.end())
            return QStringLiteral("--press needs a module with buttons: the RGB plate, --module mcp23017");
        p.address = plate->address;
        o.presses.push_back(p);
    }
    return QString();
}

}  // namespace

// Given twice for one module, the later value replaces the earlier.
void ModulesGiven::wiring(const QString &value)
{
    (modules.empty() ? firstWiring : modules.back().wiring) = value;
}

void ModulesGiven::rgb(int address)
{
    (modules.empty() ? firstRgb : modules.back().rgb) = address;
}

// Takes `given` by value because it fills in the defaults there. On an error `o` may be left half
// made, with only some of its modules.
QString takeModules(Options &o, ModulesGiven given)
{
    const bool faultsGiven = backpackFaultsGiven(o.backpack);
    // From here on there is at least one module, which modules[0] and front() below rely on.
    if (given.modules.empty())
        given.modules.push_back({sim::Family::Pcf8574, -1, QString()});
    // A --wiring after the first --module wins over one before it, which is then dropped without
    // an error; --rgb goes the same way.
    if (given.modules[0].wiring.isEmpty())
        given.modules[0].wiring = given.firstWiring;
    if (given.firstRgb >= 0 && given.modules[0].rgb < 0)
        given.modules[0].rgb = given.firstRgb;
    // Shared by every pass of the loop: one backpack to give out, and one set of addresses.
    bool backpackTaken = false;
    AddressBook book;
    o.modules.clear();
    for (std::size_t i = 0; i < given.modules.size(); ++i) {
        Options::Module m;
        const QString error = makeModule(o, given.modules[i], i == 0, given.addressGiven, &backpackTaken, &book, &m);
        if (!error.isEmpty())
            return error;
        o.modules.push_back(m);
    }
    // Known only once every module is made, as the PCF8574 may be the last of them.
    if (faultsGiven && !backpackTaken)
        return QStringLiteral("--rw-grounded, --no-module, --stuck-data, --backlight and --backlight-load are for a "
                              "PCF8574 backpack");
    QString taken;
    // The modules are in the book already, so this catches a --device on a module's or LED
    // driver's address as well as one given twice.
    for (int device : o.devices)
        if (!book.take(device, QStringLiteral("--device"), &taken))
            return QStringLiteral("address %1 is given to more than one device").arg(hexAddress(device));
    o.address = o.modules.front().address;
    // The first PCF8574 need not be the first module, so o.address and o.backpack can belong to
    // different ones. With none, o.backpack stays as it was.
    for (const Options::Module &m : o.modules) {
        if (m.setup.family == sim::Family::Pcf8574) {
            o.backpack = m.setup.board;
            break;
        }
    }
    // Last, because a press copies the address of a finished module in o.modules.
    return placePresses(o, given.presses);
}
