// SPDX-License-Identifier: MIT
#include "options.h"

#include "backpackoptions.h"
#include "i2c/i2cbus.h"
#include "lcd/hex.h"
#include "lcd/romtables.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    QStringList given;      // the options that one module takes once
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
        QString name = arg.section(QLatin1Char('='), 0, 0);
        const QStringList valued{"--address",   "--line",       "--device", "--bus-speed", "--size",
                                 "--rom",       "--report",     "--log",    "--wiring",    "--stuck-data",
                                 "--isolation", "--report-format", "--screenshot", "--frames", "--expect",
                                 "--timeout"};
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
        const QString value = QString::fromLocal8Bit(bytes);
        if (once.contains(name)) {
            if (given.contains(name)) {
                o.error = QStringLiteral("%1 given twice: the virtual line has one display module").arg(name);
                break;
            }
            given << name;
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
            if (!readWiring(value, &o.backpack.wiring, &o.error))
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
        if (name == QLatin1String("--line")) {
            if (!readNumber(value, 0, INT_MAX, QStringLiteral("bad bus line number '%1': give 0 or more").arg(value),
                            QStringLiteral("bus line number '%1' is out of range: give 0 to %2")
                                .arg(value, QString::number(INT_MAX)),
                            &number, &o.error))
                break;
            o.line = number;
            continue;
        }
        // Addresses are read by the bus module's one rule, as lcd1602-typing
        // reads its --addresses; any 7-bit address may be given.
        const i2cbus::Parse address =
            i2cbus::parseAddress(value.toStdString(), i2cbus::FIRST_ADDRESS, i2cbus::LAST_ADDRESS, &number);
        if (address != i2cbus::Parse::Valid) {
            o.error = address == i2cbus::Parse::Malformed
                ? QStringLiteral("bad address '%1' for %2: give a 7-bit address, 0x00 to 0x7F").arg(value, name)
                : QStringLiteral("address '%1' for %2 is out of range: give a 7-bit address, 0x00 to 0x7F")
                      .arg(value, name);
            break;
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
        }
    }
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
    if (o.error.isEmpty()) {
        for (size_t i = 0; i < o.devices.size(); ++i) {
            int d = o.devices[i];
            if (d == o.address || std::count(o.devices.begin(), o.devices.end(), d) > 1) {
                o.error = QStringLiteral("address 0x%1 is given to more than one device")
                              .arg(QString::fromStdString(lcd::hex(d)));
                break;
            }
        }
    }
    return o;
}

QString Options::usage()
{
    return QStringLiteral(
        "Usage: lcd1602-virtual [OPTION]... [-- COMMAND [ARGUMENT]...]\n"
        "Shows a simulated LCD1602 display module with a PCF8574 backpack on a\n"
        "virtual I2C bus line, and runs COMMAND (by default lcd1602-typing) under\n"
        "umockdev's preload library, so that COMMAND finds the line under\n"
        "/sys/class/i2c-dev/ and /dev/i2c-N. What COMMAND starts stays on the\n"
        "line too: it is served until the last of those processes has ended,\n"
        "and ended with the display. Ends with COMMAND's exit status.\n"
        "\n"
        "Options:\n"
        "  --address ADDR  address of the display module (default 0x27); any\n"
        "                  7-bit address, 0x00 to 0x7F; one module, given once\n"
        "  --line N        number N of the bus line, /dev/i2c-N (default 1)\n"
        "  --device ADDR   another device on the line, answering 0xFF; may be\n"
        "                  given more than once\n"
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
        "  --wiring LIST   the backpack's expander pin (0 to 7) of each module line:\n"
        "                  rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7 (the default);\n"
        "                  another sold one is rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3\n"
        "  --rw-grounded   the module's R/W tied to ground: writes work, reads give\n"
        "                  only what the expander's pins were written\n"
        "  --no-module     an expander with nothing on its pins\n"
        "  --stuck-data DBn=L\n"
        "                  data line DB4 to DB7 stuck low (0) or high (1), as DB5=0;\n"
        "                  a comma-separated list, or given more than once\n"
        "  --headless      show no window; for tests and scripts\n"
        "  --report FILE   when COMMAND ends, write what the display shows to FILE:\n"
        "                  its rows (blank while the display is off), address\n"
        "                  counter, display on or off, the count of busy\n"
        "                  violations, then the RAM addressed, backlight, cursor,\n"
        "                  display shift, entry mode, the counts of strobe and\n"
        "                  set-up violations and of unanswered messages, each\n"
        "                  row's codes, the wiring and the count of pin\n"
        "                  conflicts; a new file replaces FILE, a symbolic link\n"
        "                  there is not followed\n"
        "  --report-format text|json\n"
        "                  the report as key: value lines (default) or as one\n"
        "                  JSON object, with the CGRAM patterns, each violation\n"
        "                  and each address that did not answer; a FILE ending\n"
        "                  in .json is JSON unless told otherwise\n"
        "  --log FILE      write the decoded instruction log to FILE; a symbolic\n"
        "                  link there is refused\n"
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
        "                  cursor and backlight\n"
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
        "An address is hexadecimal (0x27) or decimal (39), as lcd1602-typing's\n"
        "--addresses takes it: blanks around it are ignored, and a leading zero\n"
        "(047) is refused. The other numbers may be decimal, hexadecimal (0x10)\n"
        "or octal (010).\n"
        "Exit status: COMMAND's, or 128 + the signal that ended it; 0 when --until\n"
        "ended the run and every check held; %1 when --fail-on ended it, or when\n"
        "COMMAND succeeded but the display did not match --expect FILE, or a\n"
        "timing violation came under --fail-on-violation; %2 when --timeout ended\n"
        "the run; 2 for a bad command line or an --expect FILE, --until or\n"
        "--fail-on that cannot be read or can never hold, %3 when COMMAND\n"
        "cannot be found, %4 when it cannot be started, 1 when the bus cannot\n"
        "be set up, the isolation is required and cannot be had, or FILE\n"
        "cannot be written, also when COMMAND succeeded and a file failed later.\n")
        .arg(CHECK_FAILED)
        .arg(TIMED_OUT)
        .arg(NOT_FOUND)
        .arg(CANNOT_START);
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
