// SPDX-License-Identifier: MIT
#include "optionvalues.h"

#include "lcd/hex.h"
#include "lcd/romtables.h"
#include "lcd/wiring.h"
#include "optiontext.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// I2C's speeds run from 10 kHz (SMBus allows that low) to 3.4 MHz (high-speed mode).
constexpr int MIN_BUS_SPEED = 10000;
constexpr int MAX_BUS_SPEED = 3400000;

enum class Number { Valid, OutOfRange, Malformed };

// A number in C notation, 39, 0x27 or 047, within [low, high]. A well-formed
// number that is too large for an int is out of range as well, not malformed.
Number toNumber(const QString &text, int low, int high, int *value)
{
    static const QRegularExpression notation(QStringLiteral("^[+-]?(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)$"));
    QString digits = text.trimmed();
    bool ok = false;
    *value = digits.toInt(&ok, 0);
    if (ok)
        return *value < low || *value > high ? Number::OutOfRange : Number::Valid;
    return notation.match(digits).hasMatch() ? Number::OutOfRange : Number::Malformed;
}

// Reads an option's number into *number; when it is no number or out of
// range, *error gets the message for that instead.
bool readNumber(const QString &value, int low, int high, const QString &malformed, const QString &outOfRange,
                int *number, QString *error)
{
    switch (toNumber(value, low, high, number)) {
    case Number::Valid:
        return true;
    case Number::Malformed:
        *error = malformed;
        return false;
    case Number::OutOfRange:
        *error = outOfRange;
        return false;
    }
    return false;
}

// The glasses that modules with this controller and backpack come with.
const sim::Glass GLASSES[] = {{16, 1}, {16, 2}, {16, 4}, {20, 2}, {20, 4}, {40, 2}};

QString glassName(const sim::Glass &glass)
{
    return QStringLiteral("%1x%2").arg(glass.columns).arg(glass.rows);
}

// "16x1, 16x2, ... or 40x2"
QString glassNames()
{
    QStringList names;
    for (const sim::Glass &glass : GLASSES)
        names << glassName(glass);
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The longest run that --timeout takes, in seconds: its milliseconds fit an int.
constexpr int MAX_TIMEOUT = INT_MAX / 1000;

// A button of the plate is held this long unless --press says otherwise.
constexpr int PRESS_HOLD_MS = 500;

// A path's directory and its last name, as bytes.
QByteArray directoryOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

}  // namespace

// Reads --bus-speed's bits per second, 10 kHz to 3.4 MHz, into *speed.
bool readBusSpeed(const QString &value, long *speed, QString *error)
{
    const QString range = QStringLiteral("%1 to %2").arg(MIN_BUS_SPEED).arg(MAX_BUS_SPEED);
    int number = 0;
    if (!readNumber(value, MIN_BUS_SPEED, MAX_BUS_SPEED,
                    QStringLiteral("bad bus speed '%1': give bits per second, %2").arg(value, range),
                    QStringLiteral("bus speed '%1' is out of range: give %2").arg(value, range), &number, error))
        return false;
    *speed = number;
    return true;
}

// Reads --size's COLSxROWS into *glass, else gives the message in *error.
bool readGlass(const QString &value, sim::Glass *glass, QString *error)
{
    for (const sim::Glass &known : GLASSES) {
        if (value.trimmed().compare(glassName(known), Qt::CaseInsensitive) == 0) {
            *glass = known;
            return true;
        }
    }
    *error = QStringLiteral("bad display size '%1': give %2").arg(value, glassNames());
    return false;
}

// Reads --rom's A00 or A02 into *rom, else gives the message in *error.
bool readRom(const QString &value, sim::RomCode *rom, QString *error)
{
    if (hd44780::romCode(value.toStdString(), rom))
        return true;
    *error = QStringLiteral("bad character ROM '%1': give A00 or A02").arg(value);
    return false;
}

// Reads --timeout's SECONDS, a fraction allowed, into *ms.
bool readTimeout(const QString &value, int *ms, QString *error)
{
    bool ok = false;
    const double seconds = value.trimmed().toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > MAX_TIMEOUT) {
        *error = QStringLiteral("bad timeout '%1': give seconds, more than 0 and at most %2").arg(value).arg(MAX_TIMEOUT);
        return false;
    }
    *ms = std::max(1, int(seconds * 1000));
    return true;
}

bool readReportFormat(const QString &value, Options::ReportFormat *format, QString *error)
{
    const QString name = value.trimmed().toLower();
    if (name == QLatin1String("text") || name == QLatin1String("json")) {
        *format = name == QLatin1String("text") ? Options::ReportFormat::Text : Options::ReportFormat::Json;
        return true;
    }
    *error = QStringLiteral("bad report format '%1': give text or json").arg(value);
    return false;
}

// Reads --isolation's auto, required or off, else gives the message in *error.
bool readIsolation(const QString &value, Options::Isolation *isolation, QString *error)
{
    const QString mode = value.trimmed().toLower();
    if (mode == QLatin1String("auto"))
        *isolation = Options::Isolation::Auto;
    else if (mode == QLatin1String("required"))
        *isolation = Options::Isolation::Required;
    else if (mode == QLatin1String("off"))
        *isolation = Options::Isolation::Off;
    else
        *error = QStringLiteral("bad isolation '%1': give auto, required or off").arg(value);
    return error->isEmpty();
}

// Reads --bus-fault's timeout, io or sda-low.
bool readBusFault(const QString &value, Options::BusFault *fault, QString *error)
{
    const QString name = value.trimmed().toLower();
    if (name == QLatin1String("timeout"))
        *fault = Options::BusFault::Timeout;
    else if (name == QLatin1String("io"))
        *fault = Options::BusFault::Io;
    else if (name == QLatin1String("sda-low"))
        *fault = Options::BusFault::SdaLow;
    else
        *error = QStringLiteral("bad bus fault '%1' for --bus-fault: give timeout, io or sda-low").arg(value);
    return error->isEmpty();
}

// Reads the BYTE of --device ADDR=BYTE: 0x00 to 0xFF, hexadecimal with 0x
// or decimal.
bool readDeviceByte(const QString &value, int *byte, QString *error)
{
    bool ok = false;
    const QString text = value.trimmed();
    const int number = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16)
                                                                                  : text.toInt(&ok, 10);
    if (!ok || number < 0 || number > 0xFF) {
        *error = QStringLiteral("bad byte '%1' for --device ADDR=BYTE: give 0x00 to 0xFF").arg(value);
        return false;
    }
    *byte = number;
    return true;
}

// A group by its name or number, as a Pi's root:i2c node names its group;
// and whether the user who starts the display is outside it (neither its
// own group nor one of its supplementary groups), told before the display
// enters a user namespace, in which groups not mapped there no longer show.
bool readNodeGroup(const QString &value, QString *group, bool *outside, QString *error)
{
    const QByteArray name = value.trimmed().toLocal8Bit();
    const struct group *entry = name.isEmpty() ? nullptr : getgrnam(name.constData());
    bool number = false;
    const uint id = QString::fromLocal8Bit(name).toUInt(&number);
    if (!entry && number)
        entry = getgrgid(gid_t(id));
    if (!entry && !number) {
        *error = QStringLiteral("no group '%1' on this machine for --node-group").arg(value);
        return false;
    }
    const gid_t gid = entry ? entry->gr_gid : gid_t(id);
    *group = entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(id);
    std::vector<gid_t> groups(std::size_t(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(int(groups.size()), groups.data());
    groups.resize(std::size_t(std::max(count, 0)));
    *outside = getegid() != gid && std::find(groups.begin(), groups.end(), gid) == groups.end();
    return true;
}

// Whether two paths name one file: where both are there, the same regular
// file (a device or pipe, /dev/stdout, may take both), however it is
// reached; where neither is, the same name in the same directory.
bool sameFile(const QByteArray &a, const QByteArray &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa, sb;
    const bool firstThere = stat(a.constData(), &sa) == 0, secondThere = stat(b.constData(), &sb) == 0;
    if (firstThere || secondThere)
        return firstThere && secondThere && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return nameOf(a) == nameOf(b) && stat(directoryOf(a).constData(), &sa) == 0
        && stat(directoryOf(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The pins of a module on an MCP230xx from --wiring: the notation of the
// PCF8574 backpacks on 8 or 16 pins, where R/W may be left out (tied to
// ground).
bool readExpanderWiring(const QString &value, int highestPin, sim::ExpanderLayout *layout, QString *error)
{
    QString text = value;
    const bool rwGiven = value.contains(QRegularExpression(QStringLiteral("(^|,)\\s*rw\\s*="),
                                                           QRegularExpression::CaseInsensitiveOption));
    // The notation asks for every line: R/W left out goes on a pin of its
    // own for the reading and is then not connected.
    int spare = highestPin;
    while (!rwGiven && spare > 0 && value.contains(QRegularExpression(QStringLiteral("=\\s*%1\\s*(,|$)").arg(spare))))
        --spare;
    if (!rwGiven)
        text += QStringLiteral(",rw=%1").arg(spare);
    std::string problem;
    backpack::Wiring wiring{};
    if (!backpack::readWiring(text.toStdString(), highestPin, &wiring, &problem)) {
        *error = QString::fromStdString(problem);
        return false;
    }
    if (!rwGiven)
        wiring.rw = sim::NOT_CONNECTED;
    layout->wiring = wiring;
    layout->rgb = {{sim::NOT_CONNECTED, sim::NOT_CONNECTED, sim::NOT_CONNECTED}};
    layout->buttons.clear();
    return true;
}

// --module KIND[@ADDR]: a family by its name, and its address if given.
bool readModule(const QString &value, sim::Family *family, int *address, QString *error)
{
    const QString kind = value.section(QLatin1Char('@'), 0, 0).trimmed().toLower();
    if (!sim::familyFromName(kind.toStdString(), family)) {
        *error = QStringLiteral("bad module '%1': give pcf8574, mcp23008, mcp23017, aip31068 or st7032, "
                                "with @ADDR for its address").arg(value);
        return false;
    }
    *address = -1;
    if (!value.contains(QLatin1Char('@')))
        return true;
    const QString at = value.section(QLatin1Char('@'), 1);
    *error = QString::fromStdString(optiontext::anyAddressProblem("--module", at.toStdString(), address));
    return error->isEmpty();
}

// --press BUTTON@SECONDS[:HOLD]: a button of the plate held down at SECONDS
// of the run for HOLD seconds (default PRESS_HOLD_MS).
bool readPress(const QString &value, int *button, int *atMs, int *holdMs, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^\\s*([a-z]+)\\s*@\\s*([0-9.]+)(?::([0-9.]+))?\\s*$"));
    const QRegularExpressionMatch m = form.match(value.toLower());
    const std::vector<std::string> &names = sim::plateButtons();
    const auto name = m.hasMatch() ? std::find(names.begin(), names.end(), m.captured(1).toStdString()) : names.end();
    bool atOk = false, holdOk = true;
    const double at = m.captured(2).toDouble(&atOk);
    const double hold = m.captured(3).isEmpty() ? PRESS_HOLD_MS / 1000.0 : m.captured(3).toDouble(&holdOk);
    if (name == names.end() || !atOk || !holdOk || at < 0 || at > MAX_TIMEOUT || !(hold > 0) || hold > MAX_TIMEOUT) {
        *error = QStringLiteral("bad button press '%1' for --press: give select, right, down, up or left, "
                                "@ the second of the run and :HOLD seconds if not 0.5, as select@2.5:1").arg(value);
        return false;
    }
    *button = int(name - names.begin());
    *atMs = int(at * 1000);
    *holdMs = std::max(1, int(hold * 1000));
    return true;
}

QString hexAddress(int address)
{
    return QStringLiteral("0x") + QString::fromStdString(lcd::hex(unsigned(address)));
}
