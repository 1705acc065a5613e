// SPDX-License-Identifier: MIT
// lcd1602-check as a user runs it: on the virtual display, against a
// working module, a plain device, a backpack without a module, with R/W
// tied to ground, with a stuck data line, in the other wiring; and on a
// simulated bus of the test's own for the faults of the set-up (no line,
// a device file that cannot be opened or is missing). Each case asserts
// what the check prints, its exit status, and what the modelled module
// shows and went through: never a read cycle that fought the expander.
#include "checkrun.h"
#include "emulation.h"
#include "sim/bus.h"

#include <QtTest>

#include <memory>

namespace {

// These wiring lists serve on both sides of a case: as the virtual display's --wiring, as the
// check's own --wiring, and as the text expected back in the settings lines and in the "wiring"
// field of --json. The comparison there is of plain text, so the order of the lines in the list
// counts as well as the pins.
const char *const COMMON = COMMON_WIRING;
const char *const DATA_LOW = DATA_LOW_WIRING;
const char *const DATA_LOW_E6 = DATA_LOW_E6_WIRING;
// Expected where the backlight's polarity is known from its load. With the glass surely lit,
// contrast is the one thing left to adjust, so this hint says nothing of --backlight, unlike
// DARK_HINT.
const char CONTRAST_HINT[] = "Next: if the glass shows nothing, turn the contrast potentiometer until the blocks of "
                             "row 0 just appear, then back a little.";
// A backlight pin without load: its polarity is not read, and the verdict
// says so and what to try.
const char UNKNOWN_POLARITY[] = "its polarity unknown (taken as on when high, as on most boards)";
// Expected where the polarity is unknown: a dark backlight may then mean a board lit while the pin
// is low, so that is tried before the contrast. The text names P3 and so fits the common wiring,
// not the data-low ones with their backlight on P7.
const char DARK_HINT[] = "Next: if the backlight stays dark, the board lights it while P3 is low: run lcd1602-check "
                         "--backlight on-low; if it is lit but the glass shows nothing, turn the contrast "
                         "potentiometer until the blocks of row 0 just appear, then back a little.";
// A clause without capital or full stop, because the expected "Next:" lines insert it in the
// middle of different sentences.
const char GROUNDED[] = "its R/W is tied to ground (writes work, and so does lcd1602-typing)";

// The settings printed under a working module's line, for its wiring.
QStringList settings(const QString &lcdd, const QString &wiring)
{
    // The four leading spaces are part of the expected output, as the lines are compared as text.
    // The LCDd line comes first, since the rows are matched in printed order.
    return {"    LCDd.conf, [hd44780] with ConnectionType=i2c: " + lcdd, "    lcd1602-virtual: --wiring " + wiring};
}

// The value at a path of the --json object: "bus.fault",
// "devices[0x27].backlight.on", as text ("null", "true", "3", a string).
QString jsonText(const QJsonObject &json, const QString &path)
{
    // Walks down from the root, one step for each part between dots. "devices[0x27].backlight.on"
    // gives three steps: the device, its "backlight" object, then the value of "on".
    QJsonValue v = json;
    for (const QString &part : path.split('.')) {
        // indexOf gives -1 where the part has no bracket, and the whole part is then the key.
        const int bracket = part.indexOf('[');
        const QString key = bracket < 0 ? part : part.left(bracket);
        // A missing key or a step into something that is no object does not stop the walk:
        // toObject() gives an empty object and value() an undefined value, so a wrong path ends as
        // "undefined" in the failure message.
        v = v.toObject().value(key);
        // The bracket holds an address, not an index. For "devices[0x27]" mid() leaves "0x27]" and
        // chopped(1) drops the bracket. The device is looked up from the root object, which
        // replaces the value just fetched by key, so a bracket can select devices and nothing
        // else.
        if (bracket >= 0)
            v = CheckRun::device(json, part.mid(bracket + 1).chopped(1));
    }
    // A null that is present reads as "null", a missing field as "undefined". The rows depend on
    // the difference: "backlight.on=null" demands that the check states the polarity as unknown,
    // not that it leaves the field out.
    if (v.isNull())
        return "null";
    if (v.isBool())
        return v.toBool() ? "true" : "false";
    // Meant for whole numbers such as a pin or a status: toInt() gives 0 for a number with a
    // fraction.
    if (v.isDouble())
        return QString::number(v.toInt());
    // An array is told by its length alone, so "faults=0 items" means a field that is there and
    // empty.
    if (v.isArray())
        return QString::number(v.toArray().size()) + " items";
    // toString() gives an empty string for an object, so a path has to go on down to a plain value
    // to be of use.
    return v.isUndefined() ? "undefined" : v.toString();
}

// Each "PATH=VALUE" of `wanted` holds in the --json object; a VALUE ending
// in '*' is a beginning.
bool jsonHolds(const QJsonObject &json, const QStringList &wanted, QString *wrong)
{
    // Stops at the first pair that fails and describes it in `wrong`, which stays untouched when
    // all pairs hold.
    for (const QString &w : wanted) {
        // The split is at the first '=' alone, because a wiring list has more of them:
        // "devices[0x27].wiring=rs=0,rw=1" gives the path "devices[0x27].wiring" and the value
        // "rs=0,rw=1".
        const QString path = w.section('=', 0, 0), value = w.section('=', 1);
        const QString got = jsonText(json, path);
        // With the star, "another chip*" accepts any longer description that begins so; without it
        // the texts must be equal.
        if (value.endsWith('*') ? !got.startsWith(value.chopped(1)) : got != value) {
            *wrong = path + " is " + got + ", not " + value;
            return false;
        }
    }
    return true;
}

// The expander bytes of lcd-steps' raw step that bring a data-low board
// (E on P4) up in 4-bit mode and write a full block at DDRAM 0, with the
// address counter left on it: a program that ran before the check.
QStringList fullBlockOnDataLowBoard()
{
    // The bits of the data-low wiring with E on P4: RS on P6, E on P4, the backlight on P7. R/W on
    // P5 has no constant because it stays 0 in each byte, which makes each cycle a write. The data
    // lines are P0 to P3, so a nibble goes in without a shift.
    const int RS = 0x40, EN = 0x10, BL = 0x80;
    auto nibble = [&](int rs, int n) {
        // One nibble is three bytes: E low, high, low, with the other pins held, as the controller
        // takes the data when E falls. nibble(0, 3) gives b = 0x03 | 0x80 = 0x83 and with E 0x93,
        // so "raw:83,93,83". The first arg() fills both places of %1.
        const int b = n | (rs ? RS : 0) | BL;
        return QString("raw:%1,%2,%1").arg(b, 2, 16, QChar('0')).arg(b | EN, 2, 16, QChar('0'));
    };
    // Single nibbles, not pairs: the controller may still be in 8-bit mode, where each pulse of E
    // is a whole command. Three times 3 brings it to 8-bit mode from any state, and the 2 then
    // switches it to 4-bit mode. Pairs sent earlier could be taken out of step.
    QStringList steps{nibble(0, 3), "wait:4100", nibble(0, 3), "wait:100", nibble(0, 3), "wait:100", nibble(0, 2),
                      "wait:100"};
    // From here a byte goes as two nibbles, the high one first: 0x28 as 2 then 8. The three
    // commands set 4-bit mode with two lines, turn the display on and clear it. The clear is by
    // far the slowest, and its wait is used for all three.
    for (int command : {0x28, 0x0C, 0x01})
        steps << nibble(0, command >> 4) << nibble(0, command & 0xF) << "wait:2000";
    // The two nibbles F with RS high write 0xFF, the full block, at address 0, and the counter
    // steps to 1. The command 0x80 then sets it back to 0. A data read now returns 0xFF, in which
    // no data line goes low: the hard case for a check that looks for lines driven low.
    steps << nibble(1, 0xF) << nibble(1, 0xF) << "wait:100" << nibble(0, 0x8) << nibble(0, 0x0) << "wait:100";
    return steps;
}

}  // namespace

// Qt Test pairs the slots by name: verdictOnTheVirtualDisplay() runs once for each row that
// verdictOnTheVirtualDisplay_data() adds, and so for the other pairs. A slot renamed without its
// partner loses its table. No state is kept in the class, so each row stands by itself and can be
// run alone.
class tst_CheckProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verdictOnTheVirtualDisplay_data();
    void verdictOnTheVirtualDisplay();
    void setUpFaults_data();
    void setUpFaults();
    void whatTheSystemStates_data();
    void whatTheSystemStates();
    void badCommandLine_data();
    void badCommandLine();
    void helpAndVersion();
};

// Qt Test calls this once, before the other slots. A skip here leaves out the whole class, which
// is why the test functions below need no skip of their own.
void tst_CheckProgram::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

// A row gives one value for each column, in the order of the columns, and Qt Test matches their
// types at run time. The printed lines and the glass belong to the check's first run. The `json`
// values belong to the second, which adds --json and, where the row names no wiring,
// --all-wirings: they have to hold under that option too.
void tst_CheckProgram::verdictOnTheVirtualDisplay_data()
{
    QTest::addColumn<QStringList>("options");       // the virtual display's
    // Steps that put the module into a state left by another program; where the list is empty, the
    // check is the first to use the module.
    QTest::addColumn<QStringList>("before");        // lcd-steps' steps, run before the check
    QTest::addColumn<QStringList>("arguments");     // the check's
    QTest::addColumn<int>("status");
    // Not the whole output: some rows list the four `tested` lines alone, though a verdict is
    // printed above them. A row names what matters to its case.
    QTest::addColumn<QStringList>("lines");         // printed, in this order
    QTest::addColumn<QString>("row0");              // what the glass shows afterwards
    QTest::addColumn<QString>("row1");
    QTest::addColumn<QString>("backlight");         // the report's, or empty for either
    QTest::addColumn<QStringList>("json");          // what --json holds

    // The glass is compared with its trailing spaces, so the expected rows are padded to 16
    // characters. The 20x4 rows build their own text of 20.
    const QString blank(16, ' ');
    const QString ok27 = QString("0x27 OK").leftJustified(16);
    // LCDd wants bit masks where the wiring list has pin numbers: pin n is 1 << n, so the
    // backlight on P3 is 0x08 and D7 on P7 is 0x80.
    const QString commonLcdd = "i2c_line_RS=0x01 i2c_line_RW=0x02 i2c_line_EN=0x04 i2c_line_BL=0x08 i2c_line_D4=0x10 "
                               "i2c_line_D5=0x20 i2c_line_D6=0x40 i2c_line_D7=0x80";
    // RS on P6 (0x40), R/W on P5 (0x20), E on P4 (0x10), the same bits that
    // fullBlockOnDataLowBoard() uses.
    const QString dataLowLcdd = "i2c_line_RS=0x40 i2c_line_RW=0x20 i2c_line_EN=0x10 i2c_line_BL=0x80 i2c_line_D4=0x01 "
                                "i2c_line_D5=0x02 i2c_line_D6=0x04 i2c_line_D7=0x08";
    // Differs from the wiring above in one exchange: RS is on P4 and E on P6. R/W, the backlight
    // and the data lines have the same pins in both.
    const QString dataLowE6Lcdd = "i2c_line_RS=0x10 i2c_line_RW=0x20 i2c_line_EN=0x40 i2c_line_BL=0x80 "
                                  "i2c_line_D4=0x01 i2c_line_D5=0x02 i2c_line_D6=0x04 i2c_line_D7=0x08";
    // The same four lines are expected for 16x2 and 20x4, as the test is of the controller's
    // memory and not of the glass: 80 cells, 40 from 0x00 and 40 from 0x40. The starts 0x14 and
    // 0x54 are those two plus 20, where rows 2 and 3 of a 20x4 module begin.
    const QStringList tested{
        "  address counter: 0x00, 0x01, 0x02, 0x03 after 0 to 3 characters: it steps",
        "  display RAM: the 24 pattern bytes in DDRAM and CGRAM read back as written",
        "  row starts: 0x00, 0x40, 0x14 and 0x54 each hold their byte",
        "  address lines: each of the 80 cells holds its own address",
    };
    // `on`: the polarity, "null" where it is unknown; the backlight then lit
    // high, as on most boards.
    auto works = [](const QString &address, const QString &wiring, int pin, const QString &on) {
        // The --json values of a working module, for jsonHolds(). With `on` as "null" the lit
        // level is still "high", since the check then drives the pin as most boards need; "low"
        // gives "low". So works("0x27", COMMON, 3, "null") asks for backlight.on=null beside
        // backlight.lit=high.
        return QStringList{"status=0", "bus.fault=null", "bus.error=null", "devices[" + address + "].works=true",
                           "devices[" + address + "].wiring=" + wiring,
                           "devices[" + address + "].backlight.pin=" + QString::number(pin),
                           "devices[" + address + "].backlight.on=" + on,
                           "devices[" + address + "].backlight.lit=" + QString(on == "low" ? "low" : "high"),
                           "devices[" + address + "].faults=0 items"};
    };

    // The fullest row, and the one that pins down the layout of the output: the verdict, the line
    // for the device, its two settings, the hint, then the details from the bus down to the glass.
    // Later rows check the parts in which they differ.
    QTest::newRow("working module at 0x27, 16x2")
        << QStringList() << QStringList() << QStringList() << 0
        << QStringList{QString("Verdict: the LCD1602 at 0x27 on /dev/i2c-1: works in the common wiring, backlight on "
                               "P3, %1.").arg(UNKNOWN_POLARITY),
                       QString("  0x27 on /dev/i2c-1: works in the common wiring, backlight on P3, %1")
                           .arg(UNKNOWN_POLARITY)}
                + settings(commonLcdd, COMMON)
                + QStringList{DARK_HINT, "Details:", "Bus line 1: Virtual I2C adapter",
                              "  probing 0x20-0x27 and 0x38-0x3F on /dev/i2c-1 with one read each",
                              "  0x27 answers: a PCF8574's address (0x20 to 0x27)", "0x27 on /dev/i2c-1:",
                              "  pins: each reads back as written, all low and each alone high: a PCF8574"}
                + tested
                + QStringList{"  backlight: on P3, polarity unknown; it blinks 3 times and is left high, which lights "
                              "most boards",
                              "  the glass shows \"0x27 OK\" now"}
        << ok27 << blank << "on" << works("0x27", COMMON, 3, "null") + QStringList{"devices[0x27].family=PCF8574"};
    // Both glass rows are 20 characters wide here; the address text is the same and the rest is
    // padding.
    QTest::newRow("working module at 0x27, 20x4")
        << QStringList{"--size", "20x4"} << QStringList() << QStringList() << 0 << tested
        << QString("0x27 OK").leftJustified(20) << QString(20, ' ') << "on" << works("0x27", COMMON, 3, "null");
    // The family follows from the address: 0x38 to 0x3F is the PCF8574A. The address is given in
    // lower case and printed as 0x3F, and the paths into --json need that printed form.
    QTest::newRow("working PCF8574A module at 0x3F, 16x2")
        << QStringList{"--address", "0x3f"} << QStringList() << QStringList() << 0
        << QStringList{QString("  0x3F on /dev/i2c-1: works in the common wiring, backlight on P3, %1")
                           .arg(UNKNOWN_POLARITY),
                       "  0x3F answers: a PCF8574A's address (0x38 to 0x3F)"}
        << QString("0x3F OK").leftJustified(16) << blank << "on"
        << works("0x3F", COMMON, 3, "null") + QStringList{"devices[0x3F].family=PCF8574A"};
    QTest::newRow("working PCF8574A module at 0x3F, 20x4")
        << QStringList{"--address", "0x3f", "--size", "20x4"} << QStringList() << QStringList() << 0 << tested
        << QString("0x3F OK").leftJustified(20) << QString(20, ' ') << "on" << works("0x3F", COMMON, 3, "null");
    // The check gets no --wiring and has to find it. The expected reasoning follows the read
    // cycle: with R/W low it is a write, and with E low no cycle takes place, so the controller
    // drives nothing. RS low merely chooses another register to read, and the backlight pin has no
    // part in it. P6 and P7 are therefore RS and the backlight.
    QTest::newRow("data-low wiring, E on P4, found and tested")
        << QStringList{"--wiring", DATA_LOW} << QStringList() << QStringList() << 0
        << QStringList{QString("  0x27 on /dev/i2c-1: works in the data-low wiring with E on P4, backlight on P7, %1")
                           .arg(UNKNOWN_POLARITY)}
                + settings(dataLowLcdd, DATA_LOW)
                + QStringList{"  the data lines are on P0, P1, P2, P3; with one other pin low at a time, P6, P7 still "
                              "let the controller read (RS and the backlight), so R/W and E are on P4, P5"}
                + tested
        << ok27 << blank << "on" << works("0x27", DATA_LOW, 7, "null");
    // With RS and E exchanged, this row shows that the check tells the two data-low wirings apart
    // from the reads; the masks in the settings line must follow the exchange.
    QTest::newRow("data-low wiring, E on P6, found and tested")
        << QStringList{"--wiring", DATA_LOW_E6} << QStringList() << QStringList() << 0
        << QStringList{QString("  0x27 on /dev/i2c-1: works in the data-low wiring with E on P6, backlight on P7, %1")
                           .arg(UNKNOWN_POLARITY)}
                + settings(dataLowE6Lcdd, DATA_LOW_E6) + tested
        << ok27 << blank << "on" << works("0x27", DATA_LOW_E6, 7, "null");
    // A wiring that is given and agrees with the reads gets the same tests as one that was found.
    // Its second run adds --json alone, as the row names a wiring.
    QTest::newRow("common wiring named by --wiring")
        << QStringList() << QStringList() << QStringList{"--wiring", COMMON} << 0 << tested << ok27 << blank << "on"
        << works("0x27", COMMON, 3, "null");
    // What the reads tell goes before what the user says: --json reports the data-low wiring
    // although the common one was given. Driving the wrong wiring would put data and control
    // signals on each other's pins, so the glass must still be blank afterwards. The backlight's
    // state is left open.
    QTest::newRow("the common wiring given for a data-low board: refused")
        << QStringList{"--wiring", DATA_LOW} << QStringList() << QStringList{"--wiring", COMMON} << 1
        << QStringList{"Verdict: the device at 0x27 on /dev/i2c-1: wired as the data-low wiring with E on P4, which "
                       "the reads tell, not as the wiring given: nothing is driven.",
                       "Next: lcd1602-check without --wiring tests the data-low wiring with E on P4.",
                       QString("  the wiring %1 is not driven: the reads rule it out").arg(COMMON)}
        << blank << blank << "" << QStringList{"status=1", QString("devices[0x27].wiring=") + DATA_LOW};
    // No wiring is given, so the check has to find it while the address counter stands on a byte
    // of all ones. The block in the first cell must be gone at the end, replaced by the check's
    // own text.
    QTest::newRow("data-low board after a program left a full block at the address counter")
        << QStringList{"--wiring", DATA_LOW} << fullBlockOnDataLowBoard() << QStringList() << 0
        << QStringList{QString("  0x27 on /dev/i2c-1: works in the data-low wiring with E on P4, backlight on P7, %1")
                           .arg(UNKNOWN_POLARITY)}
        << ok27 << blank << "on" << works("0x27", DATA_LOW, 7, "null");
    // A PCF8574 holds a high pin up only weakly, so the base of a transistor can pull it down to
    // where it reads low. A low read after a high write therefore shows a transistor that conducts
    // on high, and the polarity is "high" instead of null. The hint then speaks of the contrast
    // alone.
    QTest::newRow("backlight load on the common board")
        << QStringList{"--backlight-load"} << QStringList() << QStringList() << 0
        << QStringList{"  0x27 on /dev/i2c-1: works in the common wiring, backlight on P3, on when high",
                       CONTRAST_HINT, "  pins: P3 read low though written high with the others low",
                       "  backlight: P3 reads low though written high: the backlight transistor's load, so it is on "
                       "when high"}
        << ok27 << blank << "on" << works("0x27", COMMON, 3, "high");
    // The same load on P7: the pin comes from the wiring that was found, not from a fixed P3.
    QTest::newRow("backlight load on a data-low board")
        << QStringList{"--backlight-load", "--wiring", DATA_LOW} << QStringList() << QStringList() << 0
        << QStringList{"  0x27 on /dev/i2c-1: works in the data-low wiring with E on P4, backlight on P7, on when high",
                       "  backlight: P7 reads low though written high: the backlight transistor's load, so it is on "
                       "when high"}
        << ok27 << blank << "on" << works("0x27", DATA_LOW, 7, "high");
    // Here both sides are told: the first option sets up the board, the second informs the check.
    // The polarity is then stated, not "unknown", and the lit level is low.
    QTest::newRow("backlight on when low")
        << QStringList{"--backlight", "on-low"} << QStringList() << QStringList{"--backlight", "on-low"} << 0
        << QStringList{"  0x27 on /dev/i2c-1: works in the common wiring, backlight on P3, on when low",
                       "  backlight: on P3, on when low; it blinks 3 times and stays on"}
        << ok27 << blank << "on" << works("0x27", COMMON, 3, "low");
    // Its pin reads as an unloaded one's: the check cannot tell, says so,
    // and names --backlight on-low for the dark glass it leaves.
    QTest::newRow("backlight on when low, the check not told")
        << QStringList{"--backlight", "on-low"} << QStringList() << QStringList() << 0
        << QStringList{QString("Verdict: the LCD1602 at 0x27 on /dev/i2c-1: works in the common wiring, backlight on "
                               "P3, %1.").arg(UNKNOWN_POLARITY),
                       DARK_HINT,
                       "  backlight: P3 carries no load, and a board lit while its pin is low reads the same, so its "
                       "polarity is unknown: it is driven as on when high, as on most boards (lcd1602-check "
                       "--backlight on-low for a board lit while the pin is low)"}
        << ok27 << blank << "off" << works("0x27", COMMON, 3, "null");
    // Nothing answers reads: no wiring is told, and none is driven unless
    // asked; asked, each writes its text, and the board's own shows it.
    // Without, a module whose R/W is tied to ground takes the read cycles
    // as writes of 0xFF (DB0 to DB3 pulled up): row 0 shows full blocks.
    QTest::newRow("R/W tied to ground, common board, without a wiring asked")
        << QStringList{"--rw-grounded"} << QStringList() << QStringList() << 1
        << QStringList{QString("Verdict: the device at 0x27 on /dev/i2c-1: %1.").arg(NO_READS),
                       QString("Next: if the glass shows full blocks now, the module took the check's read cycles "
                               "as writes: %1, but no read can tell its wiring then: lcd1602-check --all-wirings "
                               "writes a text in each sold wiring, and lcd1602-check --wiring LIST in the one whose "
                               "text showed; otherwise look at the ribbon and the module's joints.").arg(GROUNDED),
                       "  in 168 read cycles with all pins high, no line was driven low",
                       "  no controller drove a line low in 168 read cycles: no wiring is driven, as none is told",
                       "  backlight: P3 left high alone (the common wiring's backlight pin), a state that no wiring "
                       "reads in"}
        << QString(16, QChar(0x2588)) << blank << "on"
        << QStringList{"status=1", "devices[0x27].works=false", "devices[0x27].faults=1 items",
                       "devices[0x27].wiring=unknown", "devices[0x27].backlight=null"};
    // The backlight's load names the common wiring alone of the sold ones;
    // still no read proves it, so only the way to prove it is said.
    QTest::newRow("R/W tied to ground, the backlight's load on P3")
        << QStringList{"--rw-grounded", "--backlight-load"} << QStringList() << QStringList() << 1
        << QStringList{QString("Verdict: the device at 0x27 on /dev/i2c-1: %1.").arg(NO_READS),
                       QString("Next: if the glass shows full blocks now, the module took the check's read cycles "
                               "as writes: %1, but no read can tell its wiring then: the backlight's load on P3 fits "
                               "the common wiring alone of the sold ones, and lcd1602-check --wiring %2 writes a text "
                               "in it; otherwise look at the ribbon and the module's joints.")
                           .arg(GROUNDED, COMMON),
                       "  backlight: left on, P3 high"}
        << QString(16, QChar(0x2588)) << blank << "on"
        << QStringList{"status=1", "devices[0x27].backlight.pin=3", "devices[0x27].backlight.on=high",
                       "devices[0x27].wiring=unknown"};
    // On P7 the load fits both data-low wirings: no fault, and no wiring.
    QTest::newRow("R/W tied to ground, data-low board, the backlight's load on P7")
        << QStringList{"--rw-grounded", "--backlight-load", "--wiring", DATA_LOW} << QStringList() << QStringList()
        << 1
        << QStringList{QString("Verdict: the device at 0x27 on /dev/i2c-1: %1.").arg(NO_READS),
                       QString("Next: if the glass shows full blocks now, the module took the check's read cycles "
                               "as writes: %1, but no read can tell its wiring then: the backlight's load on P7 fits "
                               "the data-low wiring with E on P6 and the data-low wiring with E on P4 of the sold "
                               "ones, and lcd1602-check --all-wirings writes a text in each; otherwise look at the "
                               "ribbon and the module's joints.").arg(GROUNDED),
                       "  backlight: P7 left high alone (its load shows the backlight's transistor), a state that no "
                       "wiring reads in"}
        << QString(16, QChar(0x2588)) << blank << "on"
        << QStringList{"status=1", "devices[0x27].backlight.pin=7", "devices[0x27].backlight.on=high",
                       "devices[0x27].wiring=unknown", "devices[0x27].faults=1 items"};
    // The common wiring is written last, so on a common board its text is what stays on the glass
    // and its name is in row 1. A text that shows is for the user's eye and no read confirms it,
    // so the status stays 1 and the wiring "unknown".
    QTest::newRow("R/W tied to ground, common board, --all-wirings")
        << QStringList{"--rw-grounded"} << QStringList() << QStringList{"--all-wirings"} << 1
        << QStringList{QString("Verdict: the device at 0x27 on /dev/i2c-1: %1.").arg(NO_READS),
                       QString("Next: the wiring whose text showed on the glass, each held a moment (the data-low "
                               "wiring with E on P6, the data-low wiring with E on P4, then the common wiring), is "
                               "the board's, and %1: lcd1602-check --wiring LIST with it writes that text alone; "
                               "otherwise look at the ribbon and the module's joints.").arg(GROUNDED),
                       "  \"lcd1602-check\" is written to the glass in the common wiring: if it shows, writes reach "
                       "the module in that wiring"}
        << QString("lcd1602-check").leftJustified(16) << QString("common wiring").leftJustified(16) << "on"
        << QStringList{"status=1", "devices[0x27].works=false", "devices[0x27].wiring=unknown",
                       "devices[0x27].backlight=null"};
    // Unlike the rows without --wiring, --json names the wiring here, as the one that was given
    // and written in. It is still no proof: the module does not count as working and the status is
    // 1.
    QTest::newRow("R/W tied to ground, data-low board, its wiring given")
        << QStringList{"--rw-grounded", "--wiring", DATA_LOW} << QStringList() << QStringList{"--wiring", DATA_LOW}
        << 1
        << QStringList{QString("Verdict: the device at 0x27 on /dev/i2c-1: %1.").arg(NO_READS),
                       QString("Next: if the glass shows \"lcd1602-check\" over \"data-low, E P4\" now, writes reach "
                               "the module in the data-low wiring with E on P4 and %1; otherwise look at the ribbon "
                               "and the module's joints.").arg(GROUNDED),
                       "  \"lcd1602-check\" is written to the glass in the data-low wiring with E on P4: if it "
                       "shows, writes reach the module in that wiring"}
        << QString("lcd1602-check").leftJustified(16) << QString("data-low, E P4").leftJustified(16) << "on"
        << QStringList{"status=1", QString("devices[0x27].wiring=") + DATA_LOW};
    // The verdict is the same as for a module with R/W tied to ground, because in both cases
    // nothing answers a read. The expander itself does answer, so its family is still named.
    QTest::newRow("no module on the backpack")
        << QStringList{"--no-module"} << QStringList() << QStringList() << 1
        << QStringList{QString("Verdict: the device at 0x27 on /dev/i2c-1: %1.").arg(NO_READS)} << blank << blank
        << "" << QStringList{"status=1", "devices[0x27].works=false", "devices[0x27].family=PCF8574"};
    // Without a module there is no glass to show anything, so the printed lines are the evidence
    // that each of the three wirings was written, in this order.
    QTest::newRow("no module, --all-wirings: each sold wiring written")
        << QStringList{"--no-module"} << QStringList() << QStringList{"--all-wirings"} << 1
        << QStringList{"  \"lcd1602-check\" is written to the glass in the data-low wiring with E on P6: if it "
                       "shows, writes reach the module in that wiring",
                       "  \"lcd1602-check\" is written to the glass in the data-low wiring with E on P4: if it "
                       "shows, writes reach the module in that wiring",
                       "  \"lcd1602-check\" is written to the glass in the common wiring: if it shows, writes "
                       "reach the module in that wiring"}
        << blank << blank << "" << QStringList{"status=1"};
    // Lines stuck at opposite levels need opposite evidence: one reads low after a high was
    // written, the other high after a low. The module's pin is the DB number plus 7, so DB4 is pin
    // 11 and DB6 pin 13. The wiring is still told, with two faults, and the glass stays blank
    // because the controller is not driven.
    QTest::newRow("DB4 stuck low and DB6 stuck high: both named")
        << QStringList{"--stuck-data", "DB4=0,DB6=1"} << QStringList() << QStringList() << 1
        << QStringList{"Verdict: the device at 0x27 on /dev/i2c-1: a module in the common wiring with DB4 stuck low "
                       "(P4 of the expander and pin 11 of the module), DB6 stuck high (P6 of the expander and pin 13 "
                       "of the module).",
                       "  P4 (DB4) reads low though written high", "  P6 (DB6) reads high though written low",
                       "  the controller is not driven while a line is stuck",
                       "  backlight: P3 left high, which lights most boards"}
        << blank << blank << "on"
        << QStringList{"status=1", "devices[0x27].works=false", "devices[0x27].faults=2 items",
                       "devices[0x27].wiring=" + QString(COMMON)};
    // The error is reported at 0x20, the first address of the range, although the virtual module
    // is at 0x27: a fault of the bus ends the probing and is not taken for an empty address. The
    // list of devices is then empty and the status 3.
    QTest::newRow("bus fault: the clock held low")
        << QStringList{"--bus-fault", "timeout"} << QStringList() << QStringList() << 3
        << QStringList{"Verdict: the bus times out (Connection timed out) at 0x20 on /dev/i2c-1: the clock line is "
                       "held low or the pull-ups are missing.",
                       "Next: check SCL and the pull-up resistors (the backpack's, or 4.7 kOhm to 3.3 V); a device "
                       "holding the clock low is freed by power-cycling it."}
        << blank << blank << ""
        << QStringList{"status=3", "bus.line=1", "bus.fault=timeout", "bus.error=Connection timed out",
                       "devices=0 items"};
    // An I/O error has a verdict and a "bus.fault" of its own, so a script can tell it from a
    // clock that is held low.
    QTest::newRow("bus fault: a bus error")
        << QStringList{"--bus-fault", "io"} << QStringList() << QStringList() << 3
        << QStringList{"Verdict: the bus fails with an I/O error (Input/output error) at 0x20 on /dev/i2c-1."}
        << blank << blank << "" << QStringList{"status=3", "bus.fault=io", "bus.error=Input/output error"};
    // An acknowledge is SDA low and a 0 bit is SDA low, so a line held down looks like a device
    // that reads 0x00 at each address. The check has to see the pattern and list no devices, where
    // a naive probe would list sixteen.
    QTest::newRow("bus fault: SDA held low")
        << QStringList{"--bus-fault", "sda-low"} << QStringList() << QStringList() << 3
        << QStringList{"Verdict: every address on /dev/i2c-1 acknowledges and reads 0x00: the SDA line is held low "
                       "or shorted to ground.",
                       "Next: check SDA for a short to ground or a swapped wire, and power-cycle the devices on the "
                       "bus."}
        << blank << blank << "" << QStringList{"status=3", "bus.fault=sda-low", "devices=0 items"};
    // One address probed: the reserved 0x7F, which no device may have,
    // acknowledges too.
    QTest::newRow("bus fault: SDA held low, one address probed")
        << QStringList{"--bus-fault", "sda-low"} << QStringList() << QStringList{"--address", "0x27"} << 3
        << QStringList{"Verdict: every address on /dev/i2c-1 acknowledges and reads 0x00: the SDA line is held low "
                       "or shorted to ground.",
                       "  probing 0x27 on /dev/i2c-1 with one read",
                       "  the address probed reads 0x00, and the reserved address 0x7F, which no device may have, "
                       "acknowledges and reads 0x00 too"}
        << blank << blank << "" << QStringList{"status=3", "bus.fault=sda-low", "lines=1 items", "devices=0 items"};
    // A module whose pins a program left low reads 0x00 as well; 0x7F is
    // not acknowledged.
    QTest::newRow("a module left with its pins low, one address probed")
        << QStringList() << QStringList{"raw:00"} << QStringList{"--address", "0x27"} << 0
        << QStringList{QString("Verdict: the LCD1602 at 0x27 on /dev/i2c-1: works in the common wiring, backlight on "
                               "P3, %1.").arg(UNKNOWN_POLARITY),
                       "  the address probed reads 0x00, and the reserved address 0x7F is not acknowledged, as no "
                       "device may have it: SDA is not held low"}
        << ok27 << blank << "on" << works("0x27", COMMON, 3, "null");
    // One working module is enough for status 0, and the verdict speaks of that one. The other
    // chip is still reported, with its fixed value 0x18 as the reason and its backlight null. The
    // star is there because the family text goes on after "another chip".
    QTest::newRow("another chip at 0x38 beside a working module at 0x27")
        << QStringList{"--device", "0x38=0x18"} << QStringList() << QStringList() << 0
        << QStringList{QString("Verdict: the LCD1602 at 0x27 on /dev/i2c-1: works in the common wiring, backlight on "
                               "P3, %1.").arg(UNKNOWN_POLARITY),
                       "  0x38 on /dev/i2c-1: another chip, no LCD backpack: it reads 0x18 whatever is written, as no "
                       "PCF8574's pins do"}
        << ok27 << blank << "on"
        << works("0x27", COMMON, 3, "null")
                + QStringList{"devices[0x38].works=false", "devices[0x38].family=another chip*",
                              "devices[0x38].backlight=null"};
    // The module is put at 0x50, outside the two ranges probed, so the plain device is the only
    // one to answer. Given without a value it reads 0xFF, as an idle PCF8574 would: writing to it
    // is what tells the two apart. A device that answers makes the status 1, not 3.
    QTest::newRow("a plain device answering 0xFF, the module out of reach")
        << QStringList{"--address", "0x50", "--device", "0x20"} << QStringList() << QStringList() << 1
        << QStringList{"Verdict: the device at 0x20 on /dev/i2c-1: another chip, no LCD backpack: it reads 0xFF "
                       "whatever is written, as no PCF8574's pins do."}
        << blank << blank << "" << QStringList{"status=1", "devices[0x20].family=another chip*"};
    // An empty bus has status 3 like a faulty one, yet "bus.fault" stays null: the transfers
    // themselves did not fail.
    QTest::newRow("nothing in the ranges probed")
        << QStringList{"--address", "0x50"} << QStringList() << QStringList() << 3
        << QStringList{"Verdict: nothing answers at 0x20-0x27 and 0x38-0x3F on /dev/i2c-1.",
                       "Next: check the backpack's power (VCC and GND) and its SDA and SCL wires; i2cdetect -y 1 "
                       "lists what answers."}
        << blank << blank << "" << QStringList{"status=3", "bus.fault=null", "devices=0 items"};
}

// What the check says, its exit status, what the glass shows afterwards,
// that no read cycle fought the expander over a line; then the run again
// with --json: one object whose status is the exit status. Where the
// module works, the check judged the busy time (on the program's own
// clock, which the virtual wire does not keep to the microsecond: only
// that it was judged is asked for) and wrote nothing while the controller
// was busy.
void tst_CheckProgram::verdictOnTheVirtualDisplay()
{
    // QFETCH looks a column up by the name of the variable and its type, so both must agree with
    // the addColumn calls above.
    QFETCH(QStringList, options);
    QFETCH(QStringList, before);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(QString, row0);
    QFETCH(QString, row1);
    QFETCH(QString, backlight);
    QFETCH(QStringList, json);

    // Builds the command for both runs. With steps in `before`, a shell runs LCD_STEPS as $0 with
    // the steps as "$@", then the check on the same virtual display, so the module keeps the state
    // they left. The && stops a check after failed steps, and exec makes the exit status the
    // check's own. The check's arguments are pasted into the script unquoted, so they must be
    // plain words.
    auto command = [&](const QStringList &checkArguments) {
        if (before.isEmpty())
            return QStringList{CHECK_PROGRAM} + checkArguments;
        return QStringList{"sh", "-c", "\"$0\" \"$@\" && exec " CHECK_PROGRAM " " + checkArguments.join(' '),
                           LCD_STEPS}
            + before;
    };
    const CheckRun r = onVirtualDisplay(options, command(arguments));
    // A failed comparison leaves the function, so standard error is compared first: it gives the
    // reason when the check could not do its work.
    QCOMPARE(r.err, QByteArray());
    QString missing;
    QVERIFY2(inOrder(r.out, lines, &missing), qPrintable("lacks, or out of order: " + missing + "\n" + r.out.join('\n')));
    // The row's lines may begin anywhere in the output; this demands that the verdict is the very
    // first line, also in rows that do not list it.
    QVERIFY2(r.out.value(0).startsWith("Verdict: "), qPrintable(r.out.join('\n')));
    QCOMPARE(r.status, status);
    // Rows 0 and 1 are compared on a 20x4 glass too; its other two rows are not looked at.
    QCOMPARE(r.report.value("row0"), row0);
    QCOMPARE(r.report.value("row1"), row1);
    if (!backlight.isEmpty())
        QCOMPARE(r.report.value("backlight"), backlight);
    // Asked in each case, also where the check fails or refuses: however the wiring turns out, the
    // controller and the expander must not have driven a line against each other.
    QCOMPARE(r.report.value("pin-conflicts"), QString("0"));
    // The busy line is expected from a working module alone. The times are matched by their form,
    // not their value, and both "in time" and "slow" are accepted. "already clear" is allowed
    // because the first read over the bus may come after the command has ended.
    if (status == 0) {
        static const QRegularExpression busy(
            "^  busy flag: (set|already clear) at the first read, clear at \\d+\\.\\d\\d ms after Clear Display: "
            "(in time|slow, a controller with a slow clock) \\(the datasheet's 1\\.52 ms at 270 kHz, 2\\.16 ms at the slowest clock, plus \\d+\\.\\d\\d ms "
            "between two reads on this bus\\)$");
        QVERIFY2(!r.out.filter(busy).isEmpty(), qPrintable(r.out.join('\n')));
        QCOMPARE(r.report.value("busy-violations"), QString("0"));
        QCOMPARE(r.report.value("display"), QString("on"));
        // A working module must not be reported with a stuck line anywhere in the output, the
        // details included.
        QVERIFY2(r.out.filter("stuck").isEmpty(), qPrintable(r.out.join('\n')));
    }

    // The same with --json, and with --all-wirings where the row does not
    // name a wiring: no other wiring is driven where the reads tell one,
    // and none fights the controller.
    QStringList again = arguments + QStringList{"--json"};
    // The added option makes the second run the stricter one for modules that answer reads: wrong
    // wirings are now allowed by the command line, and the pin conflicts below must still be 0.
    // The glass is not compared again, as it may now show the text of a wiring.
    if (!again.contains("--wiring") && !again.contains("--all-wirings"))
        again << "--all-wirings";
    // command() puts the steps of `before` in front again, so the second run meets the module in
    // the same state as the first.
    const CheckRun j = onVirtualDisplay(options, command(again));
    const QJsonObject object = jsonOf(j);
    QVERIFY2(!object.isEmpty(), qPrintable(j.out.join('\n')));
    // toInt(-1) gives -1 for a status that is missing or no number. No row expects that, so
    // together with the next line a missing field fails instead of passing as 0.
    QCOMPARE(object.value("status").toInt(-1), j.status);
    QCOMPARE(j.status, status);
    QString wrong;
    QVERIFY2(jsonHolds(object, json, &wrong), qPrintable(wrong + "\n" + j.out.join('\n')));
    QCOMPARE(j.report.value("pin-conflicts"), QString("0"));
}

// The `fault` texts are keys that setUpFaults() compares to set up its bus. A misspelt one would
// leave a bus without a fault, and the check would find its module. The verdict has a column of
// its own because it must be the first line exactly.
void tst_CheckProgram::setUpFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("verdict");

    // Without a full stop, as the row adds it after the "Next: " in front.
    const QString modprobe = "the device file appears once the i2c-dev module is loaded: sudo modprobe i2c-dev (on a "
                             "Raspberry Pi, enable I2C first with raspi-config, Interface Options)";
    // "$USER" is printed as it stands, for the user's own shell to fill in when the command is
    // pasted.
    const QString group = "the device file belongs to the group i2c: join it with sudo usermod -aG i2c \"$USER\", "
                          "then log out and in again";
    QTest::newRow("no line listed")
        << "no line" << QStringList{"Next: load the i2c-dev module (sudo modprobe i2c-dev); on a Raspberry Pi, enable "
                                    "I2C first (raspi-config, Interface Options).",
                                    "No I2C bus line in /sys/class/i2c-dev/"}
        << "Verdict: no I2C bus line in /sys/class/i2c-dev/.";
    // The line is listed by name although it cannot be opened: the listing and the device file are
    // two separate sources, and the check has to report the gap between them.
    QTest::newRow("a listed line without its device file: ENOENT")
        << "no device file"
        << QStringList{"Next: " + modprobe + ".", "Bus line 1: Simulated I2C adapter",
                       "  cannot open /dev/i2c-1: No such file or directory"}
        << "Verdict: /dev/i2c-1 cannot be opened (No such file or directory).";
    // The same opening fails with another errno, and the advice changes with it: join the group,
    // not load a module.
    QTest::newRow("a device file the user may not open: EACCES")
        << "denied"
        << QStringList{"Next: " + group + ".", "Bus line 1: Simulated I2C adapter",
                       "  cannot open /dev/i2c-1: Permission denied"}
        << "Verdict: /dev/i2c-1 cannot be opened (Permission denied).";
}

// The faults that the virtual display does not make: on a bus of the
// test's own, the check runs as its child, without root's override of file
// modes (as a user outside the group i2c).
void tst_CheckProgram::setUpFaults()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(QString, verdict);

    // The check runs as a process of its own, so the simulated bus has to be built for use by
    // child processes.
    sim::BusBuilder builder;
    builder.forChildProcesses();
    // Without a call to line() the bus lists nothing. The other two faults keep a module at 0x27,
    // so the opening of the device file is all that stands in the check's way.
    if (fault != "no line")
        builder.line(1).display(1, 0x27);
    if (fault == "no device file")
        builder.noDeviceFile(1);
    // A missing device file is settled before build(), a denied one after it, since the file has
    // to exist before access to it can be refused. The bus stays in scope until the end, so its
    // directory serves the child for the whole run.
    std::unique_ptr<sim::Bus> bus = builder.build();
    if (fault == "denied")
        bus->denyDeviceFile(1);

    const QProcessEnvironment env = onTestbed(QString::fromStdString(bus->rootDir()), PRELOAD_LIBRARY);
    // Root may open a file whatever its mode, so "denied" would not fail for a test run as root.
    // Taking the two capabilities out of the bounding and the inheritable set keeps the check from
    // getting them back when setpriv executes it. The other two rows go through the same command
    // without needing it.
    const CheckRun r = checkRun(run("setpriv", {"--bounding-set=-dac_override,-dac_read_search",
                                                "--inh-caps=-dac_override,-dac_read_search", CHECK_PROGRAM},
                                    env));
    QCOMPARE(r.err, QByteArray());
    QString missing;
    QVERIFY2(inOrder(r.out, lines, &missing), qPrintable("lacks, or out of order: " + missing + "\n" + r.out.join('\n')));
    QCOMPARE(r.out.value(0), verdict);
    // Each of these faults keeps the check from using the bus, so the status is 3 throughout.
    QCOMPARE(r.status, 3);
}

// The clock values are written with UL because the column is unsigned long and Qt Test does not
// convert a plain int.
void tst_CheckProgram::whatTheSystemStates_data()
{
    QTest::addColumn<unsigned long>("clock");   // the device tree's clock-frequency, 0 for none
    QTest::addColumn<bool>("driver");           // a kernel driver bound at 0x27
    QTest::addColumn<QStringList>("lines");
    // Expected under the heading of the device, not of the bus, as the driver is bound to one
    // address.
    const QString bound = "  the kernel driver pcf857x is bound at 0x27: the check selects the address by force "
                          "(I2C_SLAVE_FORCE), and the driver may write to it meanwhile; unbind it for a program to "
                          "have the device alone";
    QTest::newRow("no clock stated, no driver")
        << 0UL << false
        << QStringList{"  bus clock: not stated by the system (no device-tree clock-frequency); a PCF8574 is rated "
                       "for 100 kHz"};
    // Exactly 100 kHz counts as within the rating; the comparison is tested at its limit.
    QTest::newRow("100 kHz, a driver bound")
        << 100000UL << true
        << QStringList{"  bus clock: 100 kHz, as the device tree states it, within the PCF8574's rating of 100 kHz",
                       "0x27 on /dev/i2c-1:", bound};
    // Too fast a clock brings advice and no fault: whatTheSystemStates() still asks for status 0
    // here.
    QTest::newRow("400 kHz, beyond the PCF8574's rating")
        << 400000UL << false
        << QStringList{"  bus clock: 400 kHz, as the device tree states it; a PCF8574 is rated for 100 kHz only: set "
                       "dtparam=i2c_arm_baudrate=100000 in config.txt"};
}

// The bus clock from the adapter's device tree, and a kernel driver bound
// at the module's address, on a bus of the test's own: said in the
// details, and the module still works.
void tst_CheckProgram::whatTheSystemStates()
{
    QFETCH(unsigned long, clock);
    QFETCH(bool, driver);
    QFETCH(QStringList, lines);

    sim::BusBuilder builder;
    builder.forChildProcesses().line(1).display(1, 0x27);
    // 0 stands for a system that states no clock, so the builder is not told of one at all.
    if (clock)
        builder.clockFrequency(1, clock);
    if (driver)
        builder.kernelDriver(1, 0x27);
    std::unique_ptr<sim::Bus> bus = builder.build();
    const CheckRun r = checkRun(run(CHECK_PROGRAM, {}, onTestbed(QString::fromStdString(bus->rootDir()), PRELOAD_LIBRARY)));
    QString missing;
    QVERIFY2(inOrder(r.out, lines, &missing), qPrintable("lacks, or out of order: " + missing + "\n" + r.out.join('\n')));
    // True when exactly one side holds: with a driver bound the filtered list must not be empty,
    // without one it must be. The "no driver" rows thus also check that the check does not speak
    // of a driver.
    QVERIFY2(r.out.filter("kernel driver").isEmpty() != driver, qPrintable(r.out.join('\n')));
    QCOMPARE(r.status, 0);
    // The glass is read from this process's bus object after the check has ended as a child. It
    // shows 7 characters of text and 9 spaces, the 16 of a row.
    QCOMPARE(bus->display(1, 0x27).row(0), std::string("0x27 OK") + std::string(9, ' '));
}

// The `error` column holds the middle of the message; badCommandLine() adds the program's name in
// front and the pointer to --help behind.
void tst_CheckProgram::badCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown option") << QStringList{"--wirings"} << "unknown option '--wirings'";
    QTest::newRow("wiring without a value") << QStringList{"--wiring"} << "option '--wiring' needs a value";
    // Two mistakes in one list: d6 comes twice and d7 is missing. The repeated line is the one to
    // be reported.
    QTest::newRow("wiring with a line twice")
        << QStringList{"--wiring", "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d6=7"}
        << "bad wiring 'rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d6=7': d6 is given more than once";
    // The form with '=' has to be split at the first one, since the value has more of them. The
    // message quotes the value whole.
    QTest::newRow("wiring with a pin twice")
        << QStringList{"--wiring=rs=0,rw=0,en=2,bl=3,d4=4,d5=5,d6=6,d7=7"}
        << "bad wiring 'rs=0,rw=0,en=2,bl=3,d4=4,d5=5,d6=6,d7=7': rs and rw are both on pin 0";
    // 8 is the first number past the expander's pins P0 to P7.
    QTest::newRow("wiring with a pin beyond P7")
        << QStringList{"--wiring", "rs=8,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7"}
        << "bad wiring 'rs=8,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7': pin 8 of rs is not one of 0 to 7";
    // The message for a missing line names the one that lacks and then the full list with an
    // example.
    QTest::newRow("wiring with a line missing")
        << QStringList{"--wiring", "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6"}
        << "bad wiring 'rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6': d7 is missing; give every one of rs, rw, en, bl, d4, "
           "d5, d6, d7 once with its pin 0 to 7, as rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    // 0 is a valid number but just below the range, which ends at 86400 seconds, one day. It gets
    // the same message as a word.
    QTest::newRow("soak of no time") << QStringList{"--soak", "0"}
                                     << "bad soak time '0' for --soak: give whole seconds, 1 to 86400";
    QTest::newRow("soak in words") << QStringList{"--soak=long"}
                                   << "bad soak time 'long' for --soak: give whole seconds, 1 to 86400";
    QTest::newRow("backlight polarity unknown") << QStringList{"--backlight", "inverted"}
                                                << "bad backlight 'inverted' for --backlight: give on-high or on-low";
    QTest::newRow("an argument") << QStringList{"1"} << "unexpected argument '1': lcd1602-check takes options only";
    // The option is the last word, so there is nothing to take as its value.
    QTest::newRow("line without a number") << QStringList{"--line"} << "option '--line' needs a value";
    QTest::newRow("line that is no number") << QStringList{"--line", "i2c-1"}
                                            << "bad bus line number 'i2c-1' for --line: give 0 or more, as 1 for "
                                               "/dev/i2c-1";
    // One above the highest address accepted, 0x77. It is well formed, so the message speaks of
    // the range and not of a bad address.
    QTest::newRow("reserved address") << QStringList{"--address", "0x78"}
                                      << "address '0x78' for --address is out of range: give 0x03 to 0x77";
    // Read as octal, 047 is 39, which is 0x27; read as decimal it is 47, another address. The
    // check refuses to choose and asks for one of the two clear forms.
    QTest::newRow("octal-looking address") << QStringList{"--address=047"}
                                           << "bad address '047' for --address: give it hexadecimal (0x27) or "
                                              "decimal (39)";
    // Both ends are valid addresses; the order is what is refused, not silently turned round.
    QTest::newRow("range backwards") << QStringList{"--addresses", "0x3f-0x38"}
                                     << "address range '0x3f-0x38' for --addresses runs backwards: FIRST is above LAST";
    // Each option is good by itself, so the message is about giving the two together.
    QTest::newRow("address and range") << QStringList{"--address", "0x27", "--addresses", "0x38-0x3f"}
                                       << "give --address or --addresses once";
}

// A bad command line is one line on standard error and status 2, before
// any bus is touched.
void tst_CheckProgram::badCommandLine()
{
    // No simulated bus and no virtual display is set up here, as the check must end at its
    // arguments.
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CheckRun r = checkRun(run(CHECK_PROGRAM, arguments));
    // The whole of standard error is compared, with its newline, so a second message or a usage
    // text printed after it would fail. Standard output has to stay empty as well.
    QCOMPARE(QString::fromLocal8Bit(r.err), "lcd1602-check: " + error + "; see 'lcd1602-check --help'\n");
    QCOMPARE(r.out, QStringList());
    QCOMPARE(r.status, 2);
}

// Both options print to standard output and end with status 0, unlike the bad command lines above.
void tst_CheckProgram::helpAndVersion()
{
    const CheckRun help = checkRun(run(CHECK_PROGRAM, {"--help"}));
    QCOMPARE(help.status, 0);
    // value(0) gives an empty string where nothing was printed, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(help.out.value(0),
             QString("Usage: lcd1602-check [--line N] [--address ADDR | --addresses FIRST[-LAST]]"));
    // The options are looked for at the start of a line, indent included, so a mention in running
    // text does not count. They are escaped because "[-LAST]" and "on-high|on-low" would otherwise
    // be read as a character class and an alternative.
    for (const char *option : {"  --line N ", "  --address ADDR ", "  --addresses FIRST[-LAST]", "  --wiring LIST ",
                               "  --all-wirings ", "  --backlight on-high|on-low", "  --soak SECONDS ", "  --json ",
                               "  -h, --help ", "      --version "})
        QVERIFY2(!help.out.filter(QRegularExpression("^" + QRegularExpression::escape(option))).isEmpty(), option);
    // The exit statuses, each with what it means.
    const QString text = help.out.join(' ');
    // The phrases are sought in the lines joined by single spaces, so one that is broken over two
    // lines is found as long as the second line has no indent.
    for (const char *status : {"0 a working module was found;", "1 a device answered but no working module was found",
                               "2 a bad command line;", "3 the bus could not be used or nothing answered"})
        QVERIFY2(text.contains(status), status);
    const CheckRun version = checkRun(run(CHECK_PROGRAM, {"--version"}));
    // The whole list is compared: the version is one line, with nothing before or after it.
    QCOMPARE(version.out, QStringList{"lcd1602-check " PROJECT_VERSION});
    QCOMPARE(version.status, 0);
}

// The guiless form makes a QCoreApplication, so the test needs no display server. The include
// after it brings in the moc code of a Q_OBJECT class that is defined in a .cpp file, and has to
// come after the class.
QTEST_GUILESS_MAIN(tst_CheckProgram)
#include "tst_checkprogram.moc"
