// SPDX-License-Identifier: MIT
#ifndef MODULEOPTIONS_H
#define MODULEOPTIONS_H

// The modules that lcd1602-virtual's command line puts on the line, as it
// gave them (--module, with the --wiring and --rgb after each, --address,
// --press) and then made whole, once the whole line is read.
#include "options.h"

#include <QString>
#include <QStringList>

#include <vector>

struct ModulesGiven {
    // A module as --module gave it, with the --wiring and --rgb after it.
    struct Module {
        sim::Family family;
        int address;        // -1: not given
        QString wiring;
        int rgb = -1;
    };

    std::vector<Module> modules;
    QString firstWiring;        // a --wiring before any --module: the first module's
    int firstRgb = -1;          // an --rgb before any --module: the first module's
    QStringList presses;        // each --press as given
    bool addressGiven = false;  // --address, the first module's

    // --wiring and --rgb, for the module given last (the first before any).
    void wiring(const QString &value);
    void rgb(int address);
};

// Makes the modules of `o` whole from `given`: each one's address (given,
// or --address for the first, or its family's), its wiring read for its
// family, the PCF8574 backpack's faults on the first PCF8574 module, the
// LED driver on a native controller, and the presses on the module with
// buttons; then o.address and o.backpack are the first ones'. No two
// devices may share an address. The error, or empty.
QString takeModules(Options &o, ModulesGiven given);

#endif
