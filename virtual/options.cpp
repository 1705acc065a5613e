// SPDX-License-Identifier: MIT
#include "options.h"

#include "arguments.h"
#include "backpackoptions.h"
#include "i2c/i2cbus.h"
#include "lcd/hex.h"
#include "moduleoptions.h"
#include "optiontext.h"
#include "optionvalues.h"

#include <QFile>

#include <string>
#include <utility>
#include <vector>

namespace {

// The options without a value; false for any other argument.
bool takeFlag(const std::string &arg, Options &o)
{
    // The whole argument has to match, so a flag with a value attached by '=' is not taken here
    // and goes on to the test for options with values. Giving a flag twice changes nothing.
    if (arg == "--headless")
        o.headless = true;
    else if (arg == "--fail-on-violation")
        o.failOnViolation = true;
    else if (arg == "--rw-grounded")
        o.backpack.rwGrounded = true;
    else if (arg == "--no-module")
        o.backpack.moduleFitted = false;
    else if (arg == "--backlight-load")
        o.backpack.backlightLoad = true;
    else
        return false;
    return true;
}

// The options that set one thing each, read by the reader of their value.
using Setting = bool (*)(const QString &value, Options &o, QString *error);
// Each reader writes straight into the field of Options that it is given and puts its complaint
// into the error text. Some rows fill more than one field, as --node-group does. The lambdas
// capture nothing, which is what lets them convert to the plain function pointer of Setting. A new
// row is enough for the parser, because takesValue() and takeSetting() both search this table.
const std::pair<const char *, Setting> SETTINGS[] = {
    {"--timeout", [](const QString &v, Options &o, QString *e) { return readTimeout(v, &o.timeoutMs, e); }},
    {"--report-format", [](const QString &v, Options &o, QString *e) { return readReportFormat(v, &o.reportFormat, e); }},
    {"--isolation", [](const QString &v, Options &o, QString *e) { return readIsolation(v, &o.isolation, e); }},
    {"--node-group",
     [](const QString &v, Options &o, QString *e) { return readNodeGroup(v, &o.nodeGroup, &o.outsideNodeGroup, e); }},
    {"--size", [](const QString &v, Options &o, QString *e) { return readGlass(v, &o.glass, e); }},
    {"--rom", [](const QString &v, Options &o, QString *e) { return readRom(v, &o.rom, e); }},
    {"--backlight", [](const QString &v, Options &o, QString *e) { return readBacklight(v, &o.backpack, e); }},
    {"--bus-fault", [](const QString &v, Options &o, QString *e) { return readBusFault(v, &o.busFault, e); }},
    {"--stuck-data", [](const QString &v, Options &o, QString *e) { return readStuckData(v, &o.backpack, e); }},
    {"--bus-speed", [](const QString &v, Options &o, QString *e) { return readBusSpeed(v, &o.busSpeed, e); }},
};

Setting settingNamed(const QString &name)
{
    // The search is by exact name; the null pointer for an unknown one doubles as the answer "not
    // a setting" in takesValue().
    for (const auto &[option, setting] : SETTINGS)
        if (name == QLatin1String(option))
            return setting;
    return nullptr;
}

// The options of the modules, and those read by the one rule for a bus
// line or an address.
const QStringList MODULE_OPTIONS = {"--module", "--wiring", "--press"};
// A name added here also needs its own branch in takeNumbered(), whose last branch would otherwise
// read it as a --device.
const QStringList NUMBERED = {"--line", "--address", "--device", "--rgb"};
// The options of the line and its glass, which a second time would only contradict.
const QStringList ONCE = {"--line", "--bus-speed", "--size", "--rom"};

// The file that the option names, or none.
QByteArray *fileOption(Options &o, const QString &name)
{
    // The pointer leads into `o` itself: takesValue() only tests it, while takeFile() stores the
    // name through it. --junit and --screenshot-on-failure are absent because their files belong
    // to o.checks.
    if (name == QLatin1String("--report"))
        return &o.reportFile;
    if (name == QLatin1String("--log"))
        return &o.logFile;
    if (name == QLatin1String("--screenshot"))
        return &o.screenshotFile;
    if (name == QLatin1String("--frames"))
        return &o.framesFile;
    if (name == QLatin1String("--expect"))
        return &o.expectFile;
    return nullptr;
}

// The command line read option by option into `o`, the modules kept as
// given until the whole line is read. The first refused option leaves
// o.error set and ends the reading.
class OptionReading
{
public:
    // Only a reference is kept, so the Options must outlive the reader; parse() holds both side by
    // side.
    explicit OptionReading(Options &o) : o(o) {}

    // Reports nothing by itself: the caller looks at o.error afterwards, and uses `modules` only
    // when that is empty.
    void read(Arguments &args);

    // Public because parse() hands it to takeModules() once the reading is over.
    ModulesGiven modules;

private:
    // Must accept no name that take() cannot place, as take() does not refuse unknown names.
    bool takesValue(const QString &name);
    void take(const QString &name, const QByteArray &bytes);
    // For this and the next two, true means that the option was theirs, not that its value was
    // good. A bad value shows only in o.error.
    bool takeFile(const QString &name, const QByteArray &bytes);
    bool takeSetting(const QString &name, const QString &value);
    bool takeModuleOption(const QString &name, const QString &value);
    // Takes its own copy of the value, because it cuts the "=BYTE" part off a device.
    void takeNumbered(const QString &name, QString value);

    Options &o;
    // The names from ONCE seen so far.
    QStringList givenOnce;
};

void OptionReading::read(Arguments &args)
{
    // The error is tested before every argument, so the first refusal is the one that the user
    // sees and no later option can replace it.
    for (; !args.atEnd() && o.error.isEmpty(); args.next()) {
        const std::string &arg = args.current();
        // From here on every word belongs to the program: in "--headless -- prog --help" the
        // --help is for prog. The words are passed on byte for byte, without a conversion through
        // the locale, so that file names in any encoding reach the program unchanged.
        if (arg == "--") {
            for (const std::string &word : args.rest())
                o.command << QByteArray::fromStdString(word);
            if (o.command.isEmpty())
                o.error = QStringLiteral("'--' must be followed by the program to run");
            return;
        }
        // Reading goes on after --help or --version, so a bad option further along still sets
        // o.error; the caller may find the flag and an error together.
        if (args.isHelp())
            o.help = true;
        else if (args.isVersion())
            o.version = true;
        if (args.isHelp() || args.isVersion() || takeFlag(arg, o))
            continue;
        const QString name = QString::fromLocal8Bit(args.name().c_str());
        // Two mistakes are told apart by the first character. A word with a dash is an unknown
        // option; one without is most likely the program itself, given without the '--' before it,
        // and the message says so. An empty word has no dash and counts as the second kind.
        if (!takesValue(name)) {
            const QString shown = QString::fromLocal8Bit(arg.c_str());
            o.error = arg.compare(0, 1, "-") == 0
                ? QString::fromLocal8Bit(Arguments::unknownOption(arg).c_str())
                : QStringLiteral("unexpected argument '%1'; put the program to run after '--'").arg(shown);
            return;
        }
        std::string value, problem;
        // The value is fetched only once the name is known to take one, so an unknown option is
        // reported as unknown and not as lacking a value.
        if (!args.value(&value, &problem)) {
            o.error = QString::fromLocal8Bit(problem.c_str());
            return;
        }
        take(name, QByteArray::fromStdString(value));
    }
}

bool OptionReading::takesValue(const QString &name)
{
    // Has to stay in step with take(): a kind of option handled there but not listed here would be
    // refused as unknown before it got that far.
    return fileOption(o, name) || CheckOptions::names().contains(name) || settingNamed(name)
        || MODULE_OPTIONS.contains(name) || NUMBERED.contains(name);
}

// One option's value: `bytes` as given, for a file name.
void OptionReading::take(const QString &name, const QByteArray &bytes)
{
    // Two forms of one value: the decoded text is for words and numbers, while file names are
    // stored from `bytes`, since decoding a name that is not valid in the locale would change it.
    const QString value = QString::fromLocal8Bit(bytes);
    // Tested before the value is read, so even the same value again is refused: "--size 16x2
    // --size 16x2" is an error. --address is not in this list because takeNumbered() refuses its
    // repetition with both addresses in the message.
    if (ONCE.contains(name)) {
        if (givenOnce.contains(name)) {
            o.error = QStringLiteral("%1 given twice: give it once").arg(name);
            return;
        }
        givenOnce << name;
    }
    // Each call answers true when the option is its own, and the chain stops there, even if the
    // value was refused. takeFile() has to come first: it also catches a "--" given as the file
    // name of --junit or --screenshot-on-failure, which o.checks would otherwise be handed as a
    // value.
    if (takeFile(name, bytes) || o.checks.take(name, value, bytes, &o.error) || takeSetting(name, value)
        || takeModuleOption(name, value))
        return;
    // Comes last because takeNumbered() cannot decline a name; what it does not recognise it
    // treats as a device.
    takeNumbered(name, value);
}

// A file the display reads or writes; false for any other option.
bool OptionReading::takeFile(const QString &name, const QByteArray &bytes)
{
    QByteArray *file = fileOption(o, name);
    // In "--report -- prog" the file name was forgotten. Taking "--" as the name would swallow the
    // separator and then complain about prog, so the option is refused instead. The prefix test
    // covers --screenshot-on-failure, for which `file` is null. Returning true keeps the other
    // readers from looking at the value.
    if (bytes == "--" && (file || name == QLatin1String("--junit") || name.startsWith(QLatin1String("--screenshot")))) {
        o.error = QStringLiteral("option '%1' needs a file name before '--'").arg(name);
        return true;
    }
    // Also the way out for --junit with an ordinary name, which goes on to o.checks.
    if (!file)
        return false;
    // A --screenshot value is offered to takePicture() first, as FILE@SECONDS goes to the list of
    // timed pictures; only a value that it does not claim becomes the picture at the end of the
    // run. These options may be repeated, and the last file name given wins.
    if (bytes.isEmpty())
        o.error = QStringLiteral("option '%1' needs a file name").arg(name);
    else if (name != QLatin1String("--screenshot") || !o.checks.takePicture(bytes, &o.error))
        *file = bytes;
    return true;
}

bool OptionReading::takeSetting(const QString &name, const QString &value)
{
    // The reader's own answer is dropped on purpose: a refused value has already set o.error, and
    // the result says only whether the name was a setting. Passing false on for a bad value would
    // send the option to takeNumbered(), which would read it as a device.
    const Setting setting = settingNamed(name);
    if (setting)
        setting(value, o, &o.error);
    return setting != nullptr;
}

bool OptionReading::takeModuleOption(const QString &name, const QString &value)
{
    // Passed on in the order of the command line, which matters because a wiring applies to the
    // module given before it.
    if (name == QLatin1String("--wiring")) {
        modules.wiring(value);
    } else if (name == QLatin1String("--module")) {
        // The address starts at -1, which no device on the bus can have, so it cannot be confused
        // with one that was given. The module joins the list only if readModule() accepts the
        // value.
        ModulesGiven::Module module{sim::Family::Pcf8574, -1, QString()};
        if (readModule(value, &module.family, &module.address, &o.error))
            modules.modules.push_back(module);
    } else if (name == QLatin1String("--press")) {
        // Kept as text, since a button press can be judged only when it is known which modules are
        // on the line.
        modules.presses << value;
    } else {
        return false;
    }
    return true;
}

// A bus line or an address, read by the bus module's one rule for a number,
// as lcd1602-typing and lcd1602-check read theirs; any 7-bit address may be
// given. A plain device may say what it reads: --device ADDR=BYTE.
void OptionReading::takeNumbered(const QString &name, QString value)
{
    // -1 means that no byte was given. It is an int because each value from 0x00 to 0xFF is a
    // valid answer of a device, zero included.
    int answer = -1;
    // "0x48=0x12" is split into the address 0x48 and the byte 0x12. The byte is everything after
    // the first '=', so in "0x48=1=2" the reader gets "1=2" whole and the second part is not lost
    // unseen. For the other options an '=' stays in the value and is judged with the number.
    if (name == QLatin1String("--device") && value.contains(QLatin1Char('='))) {
        const QString byte = value.section(QLatin1Char('='), 1);
        value = value.section(QLatin1Char('='), 0, 0);
        // Has to return at once: the assignment to o.error below would overwrite the complaint
        // about the byte with the verdict on the address.
        if (!readDeviceByte(byte, &answer, &o.error))
            return;
    }
    int number = 0;
    // Both functions answer with the text of the problem, empty for a good number, so the result
    // can go straight into o.error. `number` is used only after the test that follows.
    o.error = QString::fromStdString(name == QLatin1String("--line")
                                         ? optiontext::lineProblem(value.toStdString(), &number)
                                         : optiontext::anyAddressProblem(name.toStdString(), value.toStdString(), &number));
    if (!o.error.isEmpty())
        return;
    if (name == QLatin1String("--line")) {
        o.line = number;
    } else if (name == QLatin1String("--rgb")) {
        modules.rgb(number);
    } else if (name == QLatin1String("--address")) {
        // The virtual line has one display module: a second address is
        // a mistake, not a replacement.
        if (modules.addressGiven) {
            o.error = QStringLiteral("--address given twice, 0x%1 and 0x%2: the virtual line has one display module")
                          .arg(QString::fromStdString(lcd::hex(unsigned(o.address))),
                               QString::fromStdString(lcd::hex(unsigned(number))));
            return;
        }
        o.address = number;
        modules.addressGiven = true;
    } else {
        // The device joins the list with or without a byte, but only one with a byte gets an entry
        // in deviceReads: "--device 0x48=0x12" sets deviceReads[0x48] to 0x12, and "--device 0x48"
        // adds none.
        o.devices.push_back(number);
        if (answer >= 0)
            o.deviceReads[number] = uint8_t(answer);
    }
}

// The options that need another one given.
QString combinationProblem(const Options &o)
{
    // ByName is the state in which the file's ending decides, so any other value shows that a
    // format was asked for. The test runs after the whole line is read, so --report may stand
    // before or after --report-format.
    if (o.reportFormat != Options::ReportFormat::ByName && o.reportFile.isEmpty())
        return QStringLiteral("option '--report-format' needs --report FILE");
    return QString();
}

// No two of the files the display writes may be one file, nor the
// expectation that it reads one of them.
QString sharedFileProblem(const Options &o)
{
    // Each file is paired with the words that name it in the messages. Files that were not asked
    // for stay in the list with an empty name, so the comparisons below depend on sameFile() not
    // matching two empty names; a new output file needs a row here to be covered.
    std::vector<std::pair<QString, QByteArray>> outputs = {
        {QStringLiteral("report"), o.reportFile},       {QStringLiteral("log"), o.logFile},
        {QStringLiteral("picture"), o.screenshotFile},  {QStringLiteral("frames"), o.framesFile},
        {QStringLiteral("JUnit file"), o.checks.junitFile},
        {QStringLiteral("picture on failure"), o.checks.failureScreenshot}};
    // The time tells several timed pictures apart in a message: 2500 ms is shown as "picture at
    // 2.5 s".
    for (const CheckOptions::Picture &p : o.checks.pictures)
        outputs.push_back({QStringLiteral("picture at %1 s").arg(p.ms / 1000.0), p.file});
    // The inner loop starts at i + 1, so each pair is compared once and no file with itself. The
    // expectation is an input and therefore not in the list, but writing any output over it would
    // destroy what the display is to be compared with.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (sameFile(o.expectFile, outputs[i].second))
            return QStringLiteral("the expectation '%1' cannot also be the %2")
                .arg(QFile::decodeName(o.expectFile), outputs[i].first);
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (sameFile(outputs[i].second, outputs[j].second))
                return QStringLiteral("the %1 and the %2 cannot both go to '%3'")
                    .arg(outputs[i].first, outputs[j].first, QFile::decodeName(outputs[j].second));
    }
    return QString();
}



}  // namespace

bool Options::jsonReport() const
{
    // An explicit format wins over the name: --report-format text keeps a file ending in .json as
    // text. Without one the ending decides in either case of letters, so "RUN.JSON" is JSON too,
    // and an empty name is not.
    return reportFormat == ReportFormat::Json
        || (reportFormat == ReportFormat::ByName && reportFile.toLower().endsWith(".json"));
}

Options Options::parse(const QStringList &arguments)
{
    // Only converts: the text goes back to the locale's bytes and the overload for bytes does the
    // parsing, so both ways in follow the same rules.
    QList<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes << argument.toLocal8Bit();
    return parse(bytes);
}

Options Options::parse(const QList<QByteArray> &arguments)
{
    Options o;
    std::vector<std::string> words;
    for (const QByteArray &argument : arguments)
        words.push_back(argument.toStdString());
    Arguments args(std::move(words));
    // Writes into `o` through its reference, so `o` must stay in place until the reading is done.
    OptionReading reading(o);
    reading.read(args);
    // The steps from here need the complete command line, as an --address may follow the --module
    // that it belongs with. Each runs only while there is no error, so the first problem found is
    // kept and later steps never work on options that were already refused.
    if (o.error.isEmpty())
        o.error = takeModules(o, reading.modules);
    if (o.error.isEmpty())
        o.error = combinationProblem(o);
    if (o.error.isEmpty())
        o.error = sharedFileProblem(o);
    // Returned with or without an error: the caller has to look at the error text before it uses
    // the other fields, which may be filled only in part.
    return o;
}

QString Options::usage()
{
    // The text is written by hand and not built from the tables above, so a new option has to be
    // described here as well. The markers are filled from the lowest number up: the four single
    // arg() calls replace %1 to %4, with %1 standing in two places, and the last call replaces %5
    // and %6 together. A new exit status therefore needs its marker and its arg() call at the same
    // place in that order, and a literal percent sign before a digit would be taken for a marker.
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
        "                  a busy, strobe or set-up violation fails the run;\n"
        "                  calls judged on arrival (the report's\n"
        "                  judged-on-arrival) are said on standard error but do\n"
        "                  not fail it by themselves\n"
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
