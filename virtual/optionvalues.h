// SPDX-License-Identifier: MIT
#ifndef OPTIONVALUES_H
#define OPTIONVALUES_H

// The values of lcd1602-virtual's options, one option each: each reader
// sets what it reads and gives true, or gives false with *error saying
// what is wrong, in the words the usage and the manual page use.
#include "options.h"

#include "sim/devices.h"
#include "sim/modules.h"

#include <QByteArray>
#include <QString>

// --bus-speed HZ: 10 kHz (SMBus's lowest) to 3.4 MHz (high-speed mode).
bool readBusSpeed(const QString &value, long *speed, QString *error);
// --size COLSxROWS: one of the glasses sold with this controller.
bool readGlass(const QString &value, sim::Glass *glass, QString *error);
// --rom A00|A02.
bool readRom(const QString &value, sim::RomCode *rom, QString *error);
// --timeout SECONDS, a fraction allowed, into milliseconds.
bool readTimeout(const QString &value, int *ms, QString *error);
// --report-format text|json.
bool readReportFormat(const QString &value, Options::ReportFormat *format, QString *error);
// --isolation auto|required|off.
bool readIsolation(const QString &value, Options::Isolation *isolation, QString *error);
// --bus-fault timeout|io|sda-low.
bool readBusFault(const QString &value, Options::BusFault *fault, QString *error);
// The BYTE of --device ADDR=BYTE: 0x00 to 0xFF, hexadecimal with 0x or decimal.
bool readDeviceByte(const QString &value, int *byte, QString *error);
// --node-group GROUP, by name or number; *outside tells whether the user
// who starts the display is in neither its own group nor a supplementary
// one of that group.
bool readNodeGroup(const QString &value, QString *group, bool *outside, QString *error);
// --wiring for a module on an MCP230xx: the backpacks' notation on 8 or 16
// pins, where R/W may be left out (tied to ground).
bool readExpanderWiring(const QString &value, int highestPin, sim::ExpanderLayout *layout, QString *error);
// --module KIND[@ADDR]: the family, and its address or -1 where none is given.
bool readModule(const QString &value, sim::Family *family, int *address, QString *error);
// --press BUTTON@SECONDS[:HOLD]: the plate's button by its index, held down
// from *atMs of the run for *holdMs.
bool readPress(const QString &value, int *button, int *atMs, int *holdMs, QString *error);

// Whether two paths name one file: where both are there, the same regular
// file, however it is reached; where neither is, the same name in the same
// directory.
bool sameFile(const QByteArray &a, const QByteArray &b);
// "0x27", as the messages name an address.
QString hexAddress(int address);

#endif
