// SPDX-License-Identifier: MIT
#include "options.h"

#include "backpackoptions.h"
#include "lcd/wiring.h"
#include "i2c/i2cbus.h"
#include "lcd/hex.h"
#include "lcd/romtables.h"
#include "optiontext.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <grp.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char *const TYPING_TOOL = "lcd1602-typing";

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

// The longest run that --timeout takes, in seconds: its milliseconds fit an int.
constexpr int MAX_TIMEOUT = INT_MAX / 1000;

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
constexpr int PRESS_HOLD_MS = 500;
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

// A module as --module gave it, with the --wiring and --rgb after it; a
// --wiring or --rgb before any --module is the first module's.
struct ModuleGiven {
    sim::Family family;
    int address;        // -1: not given
    QString wiring;
    int rgb = -1;
};

// The modules of the command line made whole: each one's address (given,
// or --address for the first, or its family's), its wiring read for its
// family, the PCF8574 backpack's faults on the first PCF8574 module, the
// LED driver on a native controller, and the presses on the module with
// buttons. No two devices may share an address. The error, or empty.
QString takeModules(Options &o, std::vector<ModuleGiven> given, const QString &firstWiring, int firstRgb,
                    const QStringList &pressed, bool addressGiven)
{
    const bool faultsGiven = o.backpack.rwGrounded || !o.backpack.moduleFitted || o.backpack.stuckLow
        || o.backpack.stuckHigh || o.backpack.backlightOnLow || o.backpack.backlightLoad;
    if (given.empty())
        given.push_back({sim::Family::Pcf8574, -1, QString()});
    if (given[0].wiring.isEmpty())
        given[0].wiring = firstWiring;
    if (firstRgb >= 0 && given[0].rgb < 0)
        given[0].rgb = firstRgb;
    bool backpackTaken = false;
    std::vector<std::pair<int, QString>> taken;     // address, what holds it
    QString error;
    auto take = [&](int address, const QString &what) {
        for (const auto &[a, holder] : taken)
            if (a == address)
                return error = QStringLiteral("address %1 is taken by %2: %3 needs another").arg(hexAddress(address), holder, what), false;
        taken.push_back({address, what});
        return true;
    };
    o.modules.clear();
    for (std::size_t i = 0; i < given.size(); ++i) {
        const ModuleGiven &g = given[i];
        const QString name = QString::fromLatin1(sim::familyName(g.family));
        Options::Module m;
        m.setup.family = g.family;
        m.setup.glass = o.glass;
        m.setup.rom = o.rom;
        if (i == 0 && addressGiven && g.address >= 0)
            return QStringLiteral("the first module's address is given twice, by --address and by --module %1@%2")
                .arg(name, hexAddress(g.address));
        m.address = g.address >= 0 ? g.address : i == 0 && addressGiven ? o.address : sim::defaultAddress(g.family);
        if (g.family == sim::Family::Pcf8574) {
            if (!backpackTaken)
                m.setup.board = o.backpack;
            backpackTaken = true;
            if (!g.wiring.isEmpty() && !readWiring(g.wiring, &m.setup.board.wiring, &error))
                return error;
        } else if (sim::onExpander(g.family)) {
            const int highest = g.family == sim::Family::Mcp23017 ? backpack::HIGHEST_PIN_16 : backpack::HIGHEST_PIN_8;
            if (!g.wiring.isEmpty() && !readExpanderWiring(g.wiring, highest, &m.setup.layout, &error))
                return error;
            m.setup.layoutGiven = !g.wiring.isEmpty();
        } else if (!g.wiring.isEmpty()) {
            return QStringLiteral("--wiring is for a module on an expander: the %1 takes its bytes itself").arg(name);
        }
        if (g.rgb >= 0) {
            if (sim::onExpander(g.family))
                return QStringLiteral("--rgb is for a native controller (aip31068 or st7032), not the %1").arg(name);
            m.ledAddress = g.rgb;
            m.setup.rgb = true;
        }
        if (!take(m.address, QStringLiteral("the %1 module").arg(name))
            || (m.ledAddress >= 0 && !take(m.ledAddress, QStringLiteral("the LED driver of the %1").arg(name))))
            return error;
        o.modules.push_back(m);
    }
    if (faultsGiven && !backpackTaken)
        return QStringLiteral("--rw-grounded, --no-module, --stuck-data, --backlight and --backlight-load are for a "
                              "PCF8574 backpack");
    for (int device : o.devices)
        if (!take(device, QStringLiteral("--device")))
            return QStringLiteral("address %1 is given to more than one device").arg(hexAddress(device));
    o.address = o.modules.front().address;
    for (const Options::Module &m : o.modules)
        if (m.setup.family == sim::Family::Pcf8574) {
            o.backpack = m.setup.board;
            break;
        }
    for (const QString &press : pressed) {
        Options::Press p{};
        if (!readPress(press, &p.button, &p.atMs, &p.holdMs, &error))
            return error;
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

// Whether the path is an executable file, for the current user.
bool isExecutableFile(const QByteArray &path)
{
    struct stat st;
    return stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && access(path.constData(), X_OK) == 0;
}


}  // namespace

QByteArray *Options::fileOption(const QString &name)
{
    if (name == QLatin1String("--report"))
        return &reportFile;
    if (name == QLatin1String("--log"))
        return &logFile;
    if (name == QLatin1String("--screenshot"))
        return &screenshotFile;
    if (name == QLatin1String("--frames"))
        return &framesFile;
    if (name == QLatin1String("--expect"))
        return &expectFile;
    return nullptr;
}

bool Options::jsonReport() const
{
    return reportFormat == ReportFormat::Json
        || (reportFormat == ReportFormat::ByName && reportFile.toLower().endsWith(".json"));
}

Options Options::parse(const QStringList &arguments)
{
    QList<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes << argument.toLocal8Bit();
    return parse(bytes);
}

Options Options::parse(const QList<QByteArray> &arguments)
{
    Options o;
    bool formatGiven = false;
    bool addressGiven = false;
    QStringList givenOnce;      // the options that one module takes once
    std::vector<ModuleGiven> given;
    QString firstWiring;
    int firstRgb = -1;
    QStringList pressed;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString arg = QString::fromLocal8Bit(arguments[i]);
        if (arg == QLatin1String("--")) {
            o.command = arguments.mid(i + 1);
            if (o.command.isEmpty())
                o.error = QStringLiteral("'--' must be followed by the program to run");
            break;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            o.help = true;
            continue;
        }
        if (arg == QLatin1String("--headless")) {
            o.headless = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            o.version = true;
            continue;
        }
        if (arg == QLatin1String("--fail-on-violation")) {
            o.failOnViolation = true;
            continue;
        }
        if (arg == QLatin1String("--rw-grounded")) {
            o.backpack.rwGrounded = true;
            continue;
        }
        if (arg == QLatin1String("--no-module")) {
            o.backpack.moduleFitted = false;
            continue;
        }
        if (arg == QLatin1String("--backlight-load")) {
            o.backpack.backlightLoad = true;
            continue;
        }
        QString name = arg.section(QLatin1Char('='), 0, 0);
        const QStringList valued{"--address",   "--line",       "--device", "--bus-speed", "--size",
                                 "--rom",       "--report",     "--log",    "--wiring",    "--stuck-data",
                                 "--isolation", "--report-format", "--screenshot", "--frames", "--expect",
                                 "--timeout",   "--module",     "--rgb",    "--press", "--node-group",
                                 "--backlight", "--bus-fault"};
        const QStringList once{"--line", "--bus-speed", "--size", "--rom"};
        if (!valued.contains(name) && !CheckOptions::names().contains(name)) {
            o.error = arg.startsWith(QLatin1Char('-'))
                ? QStringLiteral("unknown option '%1'").arg(arg)
                : QStringLiteral("unexpected argument '%1'; put the program to run after '--'").arg(arg);
            break;
        }
        // The value as text, and as given for a file name.
        QByteArray bytes;
        if (arguments[i].contains('=')) {
            bytes = arguments[i].mid(arguments[i].indexOf('=') + 1);
        } else if (i + 1 < arguments.size()) {
            bytes = arguments[++i];
        } else {
            o.error = QStringLiteral("option '%1' needs a value").arg(name);
            break;
        }
        QString value = QString::fromLocal8Bit(bytes);
        if (once.contains(name)) {
            if (givenOnce.contains(name)) {
                o.error = QStringLiteral("%1 given twice: give it once").arg(name);
                break;
            }
            givenOnce << name;
        }
        QByteArray *file = o.fileOption(name);
        if (bytes == "--" && (file || name == QLatin1String("--junit") || name.startsWith(QLatin1String("--screenshot")))) {
            o.error = QStringLiteral("option '%1' needs a file name before '--'").arg(name);
            break;
        }
        if (file) {
            if (value.isEmpty()) {
                o.error = QStringLiteral("option '%1' needs a file name").arg(name);
                break;
            }
            if (name == QLatin1String("--screenshot") && o.checks.takePicture(bytes, &o.error)) {
                if (!o.error.isEmpty())
                    break;
                continue;
            }
            *file = bytes;
            continue;
        }
        if (o.checks.take(name, value, bytes, &o.error)) {
            if (!o.error.isEmpty())
                break;
            continue;
        }
        if (name == QLatin1String("--timeout")) {
            if (!readTimeout(value, &o.timeoutMs, &o.error))
                break;
            continue;
        }
        if (name == QLatin1String("--report-format")) {
            formatGiven = true;
            if (!readReportFormat(value, &o.reportFormat, &o.error))
                break;
            continue;
        }
        if (name == QLatin1String("--isolation")) {
            if (!readIsolation(value, &o.isolation, &o.error))
                break;
            continue;
        }
        if (name == QLatin1String("--node-group")) {
            if (!readNodeGroup(value, &o.nodeGroup, &o.outsideNodeGroup, &o.error))
                break;
            continue;
        }
        if (name == QLatin1String("--size")) {
            if (!readGlass(value, &o.glass, &o.error))
                break;
            continue;
        }
        if (name == QLatin1String("--rom")) {
            if (!readRom(value, &o.rom, &o.error))
                break;
            continue;
        }
        if (name == QLatin1String("--wiring")) {
            (given.empty() ? firstWiring : given.back().wiring) = value;
            continue;
        }
        if (name == QLatin1String("--module")) {
            ModuleGiven module{sim::Family::Pcf8574, -1, QString()};
            if (!readModule(value, &module.family, &module.address, &o.error))
                break;
            given.push_back(module);
            continue;
        }
        if (name == QLatin1String("--press")) {
            pressed << value;
            continue;
        }
        if (name == QLatin1String("--backlight")) {
            if (!readBacklight(value, &o.backpack, &o.error))
                break;
            continue;
        }
        if (name == QLatin1String("--bus-fault")) {
            if (!readBusFault(value, &o.busFault, &o.error))
                break;
            continue;
        }
        if (name == QLatin1String("--stuck-data")) {
            if (!readStuckData(value, &o.backpack, &o.error))
                break;
            continue;
        }
        int number = 0;
        if (name == QLatin1String("--bus-speed")) {
            const QString range = QStringLiteral("%1 to %2").arg(MIN_BUS_SPEED).arg(MAX_BUS_SPEED);
            if (!readNumber(value, MIN_BUS_SPEED, MAX_BUS_SPEED,
                            QStringLiteral("bad bus speed '%1': give bits per second, %2").arg(value, range),
                            QStringLiteral("bus speed '%1' is out of range: give %2").arg(value, range), &number,
                            &o.error))
                break;
            o.busSpeed = number;
            continue;
        }
        // A plain device may say what it reads: --device ADDR=BYTE.
        int answer = -1;
        if (name == QLatin1String("--device") && value.contains(QLatin1Char('='))) {
            const QString byte = value.section(QLatin1Char('='), 1);
            value = value.section(QLatin1Char('='), 0, 0);
            if (!readDeviceByte(byte, &answer, &o.error))
                break;
        }
        // A bus line and the addresses are read by the bus module's one rule
        // for a number, as lcd1602-typing and lcd1602-check read theirs; any
        // 7-bit address may be given.
        o.error = QString::fromStdString(name == QLatin1String("--line")
                                             ? optiontext::lineProblem(value.toStdString(), &number)
                                             : optiontext::anyAddressProblem(name.toStdString(), value.toStdString(),
                                                                             &number));
        if (!o.error.isEmpty())
            break;
        if (name == QLatin1String("--line")) {
            o.line = number;
            continue;
        }
        if (name == QLatin1String("--rgb")) {
            (given.empty() ? firstRgb : given.back().rgb) = number;
            continue;
        }
        if (name == QLatin1String("--address")) {
            // The virtual line has one display module: a second address is
            // a mistake, not a replacement.
            if (addressGiven) {
                o.error = QStringLiteral("--address given twice, 0x%1 and 0x%2: the virtual line has one display module")
                              .arg(QString::fromStdString(lcd::hex(unsigned(o.address))),
                                   QString::fromStdString(lcd::hex(unsigned(number))));
                break;
            }
            o.address = number;
            addressGiven = true;
        } else {
            o.devices.push_back(number);
            if (answer >= 0)
                o.deviceReads[number] = uint8_t(answer);
        }
    }
    if (o.error.isEmpty())
        o.error = takeModules(o, given, firstWiring, firstRgb, pressed, addressGiven);
    if (o.error.isEmpty() && formatGiven && o.reportFile.isEmpty())
        o.error = QStringLiteral("option '--report-format' needs --report FILE");
    // No two of the files the display writes may be one file, nor the
    // expectation that it reads one of them.
    std::vector<std::pair<QString, QByteArray>> outputs = {
        {QStringLiteral("report"), o.reportFile},       {QStringLiteral("log"), o.logFile},
        {QStringLiteral("picture"), o.screenshotFile},  {QStringLiteral("frames"), o.framesFile},
        {QStringLiteral("JUnit file"), o.checks.junitFile},
        {QStringLiteral("picture on failure"), o.checks.failureScreenshot}};
    for (const CheckOptions::Picture &p : o.checks.pictures)
        outputs.push_back({QStringLiteral("picture at %1 s").arg(p.ms / 1000.0), p.file});
    for (std::size_t i = 0; i < outputs.size() && o.error.isEmpty(); ++i) {
        if (sameFile(o.expectFile, outputs[i].second))
            o.error = QStringLiteral("the expectation '%1' cannot also be the %2")
                          .arg(QFile::decodeName(o.expectFile), outputs[i].first);
        for (std::size_t j = i + 1; j < outputs.size() && o.error.isEmpty(); ++j)
            if (sameFile(outputs[i].second, outputs[j].second))
                o.error = QStringLiteral("the %1 and the %2 cannot both go to '%3'")
                              .arg(outputs[i].first, outputs[j].first, QFile::decodeName(outputs[j].second));
    }
    return o;
}

QString Options::usage()
{
    return QStringLiteral(
        "Usage: lcd1602-virtual [OPTION]... [-- COMMAND [ARGUMENT]...]\n"
        "Shows a simulated LCD1602 display module (by default with a PCF8574\n"
        "backpack; --module for the others) on a virtual I2C bus line, and runs\n"
        "COMMAND (by default lcd1602-typing) under umockdev's preload library,\n"
        "so that COMMAND finds the line under\n"
        "/sys/class/i2c-dev/ and /dev/i2c-N. What COMMAND starts stays on the\n"
        "line too: it is served until the last of those processes has ended,\n"
        "and ended with the display. Ends with COMMAND's exit status.\n"
        "\n"
        "Options:\n"
        "  --address ADDR  address of the display module (default its family's:\n"
        "                  0x27, 0x20 for the MCP230xx, 0x3E for the native\n"
        "                  controllers); any 7-bit address, %5; given once\n"
        "  --module KIND[@ADDR]\n"
        "                  the module's family: pcf8574 (default), mcp23008 (the\n"
        "                  MCP23008 backpack), mcp23017 (the RGB plate with five\n"
        "                  buttons), aip31068 or st7032 (controllers that take I2C\n"
        "                  themselves, write-only); given again, one more module\n"
        "                  on the line, each at its own address: the report's\n"
        "                  keys then begin with the module's address, 0x20/row0\n"
        "  --rgb ADDR      a PCA9633 LED driver at ADDR (0x60 or 0x62) lighting the\n"
        "                  RGB backlight of the native controller before it\n"
        "  --press BUTTON@SECONDS[:HOLD]\n"
        "                  hold the plate's button select, right, down, up or left\n"
        "                  down SECONDS into the run, for HOLD seconds (default\n"
        "                  0.5); may be given more than once\n"
        "  --line N        number N of the bus line, /dev/i2c-N (default 1)\n"
        "  --device ADDR[=BYTE]\n"
        "                  another device on the line, reading BYTE (default\n"
        "                  0xFF) whatever is written; may be given more than once\n"
        "  --bus-speed HZ  bits per second on the virtual wire (default 100000;\n"
        "                  400000 and 1000000 are the fast modes): each byte\n"
        "                  reaches the module when it would be on that wire.\n"
        "                  A PCF8574 is specified for 100 kHz: a driver that\n"
        "                  passes at 400 kHz here may still fail on a real backpack\n"
        "  --size COLSxROWS\n"
        "                  the module's glass: 16x1, 16x2 (default), 16x4, 20x2,\n"
        "                  20x4 or 40x2\n"
        "  --rom A00|A02   the controller's character ROM: A00, the Japanese font\n"
        "                  (default), or A02, the European font\n"
        "  --wiring LIST   the expander pin (0 to 7) of each module line:\n"
        "                  rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7 (the default);\n"
        "                  another sold one is rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3;\n"
        "                  for the module given before it: on an MCP230xx rw may\n"
        "                  be left out (tied to ground), and the MCP23017's pins\n"
        "                  are 0 to 15, GPA0-GPA7 then GPB0-GPB7 (RPLCD's bank B:\n"
        "                  rs=9,en=10,d4=11,d5=12,d6=13,d7=14,bl=15)\n"
        "  --rw-grounded   the module's R/W tied to ground: writes work, reads give\n"
        "                  only what the expander's pins were written\n"
        "  --no-module     an expander with nothing on its pins\n"
        "  --stuck-data DBn=L\n"
        "                  data line DB4 to DB7 stuck low (0) or high (1), as DB5=0;\n"
        "                  a comma-separated list, or given more than once\n"
        "  --backlight on-high|on-low\n"
        "                  the backlight is on while its pin is high (default) or\n"
        "                  while it is low\n"
        "  --backlight-load\n"
        "                  the backlight pin, written high, reads low, as the\n"
        "                  commonest board's transistor pulls it\n"
        "  --bus-fault timeout|io|sda-low\n"
        "                  the whole line fails: every transfer times out\n"
        "                  (ETIMEDOUT, the clock held low), fails with EIO (a bus\n"
        "                  error), or every address acknowledges and reads 0x00\n"
        "                  (SDA held low)\n"
        "  --headless      show no window; for tests and scripts\n"
        "  --report FILE   when COMMAND ends, write what the display shows to FILE:\n"
        "                  its rows (blank while the display is off), address\n"
        "                  counter, display on or off, the count of busy\n"
        "                  violations, then the RAM addressed, backlight, cursor,\n"
        "                  display shift, entry mode, the counts of strobe and\n"
        "                  set-up violations and of unanswered messages, each\n"
        "                  row's codes, the wiring and the count of pin\n"
        "                  conflicts, the module's family and the buttons held\n"
        "                  down; an RGB backlight as #RRGGBB; a new file replaces\n"
        "                  FILE, a symbolic link there is not followed\n"
        "  --report-format text|json\n"
        "                  the report as key: value lines (default) or as one\n"
        "                  JSON object, with the CGRAM patterns, each violation\n"
        "                  and each address that did not answer (with more\n"
        "                  modules, a list of them, \"modules\"); a FILE ending\n"
        "                  in .json is JSON unless told otherwise\n"
        "  --log FILE      write the decoded instruction log (of the first module)\n"
        "                  to FILE; a symbolic link there is refused\n"
        "  --screenshot FILE\n"
        "                  when COMMAND ends, write a PNG picture of the glass to\n"
        "                  FILE, drawn as the window draws it, 6 pixels per dot\n"
        "                  pitch; with or without --headless\n"
        "  --screenshot FILE@SECONDS\n"
        "                  the glass SECONDS into the run; may be given more\n"
        "                  than once\n"
        "  --screenshot-on-failure FILE\n"
        "                  the glass where the first check failed; none when\n"
        "                  all held\n"
        "  --frames FILE   write each state the glass held for 20 ms or more\n"
        "                  to FILE, one JSON object a line: its time, rows,\n"
        "                  cursor, backlight (and its colour), the buttons held\n"
        "                  and the module; of the first module\n"
        "  --expect FILE   when COMMAND ends, compare the display with FILE, a\n"
        "                  report of any of its lines: each value that differs\n"
        "                  is said on standard error; a row's trailing blanks\n"
        "                  count only in double quotes, /regex/ is an ECMAScript\n"
        "                  regular expression, and a row is written as a program\n"
        "                  printed it (21°C); 'ever KEY: VALUE', 'never KEY:\n"
        "                  VALUE' and 'sequence [within SECONDS]' with 'then KEY:\n"
        "                  VALUE' lines judge the states the glass went through\n"
        "  --expect-line LINE\n"
        "                  LINE as a line of an --expect FILE; may be given more\n"
        "                  than once\n"
        "  --until EXPR    end the run with status 0 as soon as the glass shows\n"
        "                  EXPR, a KEY: VALUE as --expect takes it; all of them\n"
        "                  when given more than once\n"
        "  --fail-on EXPR  end the run with status %1 as soon as the glass shows\n"
        "                  EXPR; may be given more than once\n"
        "  --junit FILE    write each check's verdict to FILE as JUnit XML\n"
        "  --fail-on-violation\n"
        "                  a busy, strobe or set-up violation fails the run\n"
        "  --timeout SECONDS\n"
        "                  end COMMAND and all it started after SECONDS of wall\n"
        "                  time, as on a signal (SIGKILL 3 seconds after SIGTERM);\n"
        "                  the report and log are written\n"
        "  --node-group GROUP\n"
        "                  the line's node belongs to GROUP (a name or a number),\n"
        "                  as a Raspberry Pi's root:i2c node with mode 0660: a\n"
        "                  user outside it gets \"Permission denied\" on opening\n"
        "                  it, root (with its override of file modes) does not\n"
        "  --isolation auto|required|off\n"
        "                  keep COMMAND off the machine's own I2C buses: it runs\n"
        "                  in a private mount namespace whose /dev holds none of\n"
        "                  their nodes, and programs that bypass the preload\n"
        "                  (static ones, Go, system calls made directly) are\n"
        "                  answered on the virtual line through a seccomp\n"
        "                  filter; auto (default) does what the system allows\n"
        "                  and says in one line what it does not, required\n"
        "                  makes that an error (status 1), off does neither\n"
        "  -h, --help      show this help and exit\n"
        "      --version   show the version and exit\n"
        "\n"
        "An address and the bus line number are hexadecimal (0x27) or decimal\n"
        "(39), as lcd1602-typing's --addresses and lcd1602-check's --line take\n"
        "them: blanks around them are ignored, and a leading zero (047, 010) is\n"
        "refused. The other numbers may be decimal, hexadecimal (0x10) or octal\n"
        "(010).\n"
        "Exit status: COMMAND's, or 128 + the signal that ended it; 0 when --until\n"
        "ended the run and every check held; %1 when --fail-on ended it, or when\n"
        "COMMAND succeeded but the display did not match --expect FILE, or a\n"
        "timing violation came under --fail-on-violation; %2 when --timeout ended\n"
        "the run; 2 for a bad command line or an --expect FILE, --until or\n"
        "--fail-on that cannot be read or can never hold, %3 when COMMAND\n"
        "cannot be found, %4 when it cannot be started, 1 when the bus cannot\n"
        "be set up, the isolation is required and cannot be had, or FILE\n"
        "cannot be written, also when COMMAND succeeded and a file failed later.\n"
        "%6")
        .arg(CHECK_FAILED)
        .arg(TIMED_OUT)
        .arg(NOT_FOUND)
        .arg(CANNOT_START)
        .arg(QString::fromStdString(optiontext::addressRange(i2cbus::FIRST_ADDRESS, i2cbus::LAST_ADDRESS)),
             QString::fromStdString(optiontext::manualLine("lcd1602-virtual")));
}

namespace {

// The first executable file of that name in a directory on PATH, or none.
QByteArray onPath(const QByteArray &name)
{
    for (const QByteArray &directory : qgetenv("PATH").split(':')) {
        if (directory.isEmpty())
            continue;
        const QByteArray candidate = directory + '/' + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return QByteArray();
}

}  // namespace

QByteArray findChildProgram(const QList<QByteArray> &command, const QString &ownDirectory, QString *error,
                            int *status)
{
    *status = NOT_FOUND;
    if (!command.isEmpty()) {
        const QByteArray &program = command.first();
        const QString shown = QFile::decodeName(program);
        if (!program.contains('/')) {
            const QByteArray found = onPath(program);
            if (found.isEmpty())
                *error = QStringLiteral("cannot find the program '%1' on PATH").arg(shown);
            return found;
        }
        if (isExecutableFile(program))
            return program;
        struct stat st;
        if (stat(program.constData(), &st) == 0) {
            // There, but a directory or without execute permission.
            *error = QStringLiteral("'%1' is not an executable program").arg(shown);
            *status = CANNOT_START;
        } else {
            *error = QStringLiteral("cannot find the program '%1'").arg(shown);
        }
        return QByteArray();
    }
    QDir own(ownDirectory);
    QString parent = QDir::cleanPath(own.absoluteFilePath(QStringLiteral("..")));
    for (const QString &dir : {own.absolutePath(), parent}) {
        const QByteArray candidate = QFile::encodeName(QDir(dir).absoluteFilePath(QLatin1String(TYPING_TOOL)));
        if (isExecutableFile(candidate))
            return candidate;
    }
    const QByteArray found = onPath(TYPING_TOOL);
    if (found.isEmpty())
        *error = QStringLiteral("cannot find %1 in %2, in %3 or on PATH; name the program to run after '--'")
                     .arg(QLatin1String(TYPING_TOOL), own.absolutePath(), parent);
    return found;
}
