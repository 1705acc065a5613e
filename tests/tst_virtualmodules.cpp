// SPDX-License-Identifier: MIT
// The virtual display playing every module family: its command line for
// them (read in-process), and the built display headless with a driver of
// the test's own for each family (FAMILY_DRIVER), as a user's program
// drives the module it owns: the text on the glass, the timing verdicts,
// the backlight's colour, the plate's buttons, and two modules on one line.
#include "emulation.h"
#include "options.h"
#include "virtualrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The report of a headless run of COMMAND with `options`, as key: value.
QMap<QString, QString> reportOf(const QStringList &options, const QStringList &command, Result *result)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report");
    *result = runVirtual(QStringList{"--headless", "--report", path} + options + QStringList{"--"} + command);
    QFile f(path);
    QMap<QString, QString> entries;
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
        entries.insert(line.section(": ", 0, 0), line.section(": ", 1));
    return entries;
}

QJsonObject jsonReportOf(const QStringList &options, const QStringList &command, Result *result)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.json");
    *result = runVirtual(QStringList{"--headless", "--report", path} + options + QStringList{"--"} + command);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

const QStringList TEXTS{"first row", "second row", "third row", "fourth row"};

QStringList driver(const QString &family, int address, int rows, const QStringList &extra = {})
{
    return QStringList{FAMILY_DRIVER, family, "0x" + QString::fromStdString(lcd::hex(unsigned(address))),
                       QString::number(rows)}
        + extra + TEXTS.mid(0, rows);
}

}  // namespace

class tst_VirtualModules : public QObject
{
    Q_OBJECT

private slots:
    void moduleOptions_data();
    void moduleOptions();
    void refusedModuleOptions_data();
    void refusedModuleOptions();

    void familyDrawsItsText_data();
    void familyDrawsItsText();
    void tooShortWaitAfterClearIsFlagged_data();
    void tooShortWaitAfterClearIsFlagged();
    void backlightColour_data();
    void backlightColour();
    void pressedButtonReadsLow();
    void twoModulesOnOneLine();
};

void tst_VirtualModules::moduleOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("modules");      // family@address of each, in order
    QTest::addColumn<QString>("wiring");           // the first module's, as the report gives it
    QTest::newRow("default: the PCF8574 at 0x27") << QStringList{} << QStringList{"pcf8574@0x27"}
                                                  << "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    QTest::newRow("mcp23008 at its family's 0x20") << QStringList{"--module", "mcp23008"}
                                                    << QStringList{"mcp23008@0x20"}
                                                    << "rs=1,en=2,bl=7,d4=3,d5=4,d6=5,d7=6";
    QTest::newRow("mcp23017: the plate at 0x20") << QStringList{"--module=mcp23017"} << QStringList{"mcp23017@0x20"}
                                                  << "rs=15,rw=14,en=13,d4=12,d5=11,d6=10,d7=9";
    QTest::newRow("mcp23017 in RPLCD's bank-B layout, R/W left out")
        << QStringList{"--module", "mcp23017", "--wiring", "rs=9,en=10,d4=11,d5=12,d6=13,d7=14,bl=15"}
        << QStringList{"mcp23017@0x20"} << "rs=9,en=10,bl=15,d4=11,d5=12,d6=13,d7=14";
    QTest::newRow("aip31068 at 0x3E") << QStringList{"--module", "aip31068"} << QStringList{"aip31068@0x3e"}
                                      << "";
    QTest::newRow("st7032 with --address") << QStringList{"--module", "st7032", "--address", "0x3F"}
                                           << QStringList{"st7032@0x3f"} << "";
    QTest::newRow("a PCF8574 board beside the plate")
        << QStringList{"--module", "pcf8574@0x27", "--module", "mcp23017@0x20"}
        << QStringList{"pcf8574@0x27", "mcp23017@0x20"} << "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    QTest::newRow("--wiring after its module") << QStringList{"--module", "mcp23008@0x21", "--module", "pcf8574",
                                                             "--wiring", "rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3"}
                                               << QStringList{"mcp23008@0x21", "pcf8574@0x27"}
                                               << "rs=1,en=2,bl=7,d4=3,d5=4,d6=5,d7=6";
}

void tst_VirtualModules::moduleOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, modules);
    QFETCH(QString, wiring);
    const Options o = Options::parse(arguments);
    QCOMPARE(o.error, QString());
    QStringList got;
    for (const Options::Module &m : o.modules)
        got << QString("%1@0x%2").arg(sim::familyName(m.setup.family), QString::fromStdString(lcd::hex(unsigned(m.address))).toLower());
    QCOMPARE(got, modules);
    QCOMPARE(o.address, o.modules.front().address);
    const std::unique_ptr<sim::Device> made = sim::makeModule(o.modules.front().setup);
    QCOMPARE(QString::fromStdString(dynamic_cast<const sim::DisplayModule &>(*made).wiring()), wiring);
}

void tst_VirtualModules::refusedModuleOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("no such family") << QStringList{"--module", "hd44780"}
                                    << "bad module 'hd44780': give pcf8574, mcp23008, mcp23017, aip31068 or st7032, "
                                       "with @ADDR for its address";
    QTest::newRow("a second module at a taken address")
        << QStringList{"--module", "mcp23017@0x20", "--module", "mcp23008"}
        << "address 0x20 is taken by the mcp23017 module: the mcp23008 module needs another";
    QTest::newRow("a device where a module is") << QStringList{"--module", "aip31068", "--device", "0x3E"}
                                                << "address 0x3E is given to more than one device";
    QTest::newRow("--rgb on an expander") << QStringList{"--module", "mcp23008", "--rgb", "0x60"}
                                          << "--rgb is for a native controller (aip31068 or st7032), not the mcp23008";
    QTest::newRow("the LED driver on the controller's address")
        << QStringList{"--module", "aip31068", "--rgb", "0x3E"}
        << "address 0x3E is taken by the aip31068 module: the LED driver of the aip31068 needs another";
    QTest::newRow("--wiring on a native controller")
        << QStringList{"--module", "st7032", "--wiring", "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7"}
        << "--wiring is for a module on an expander: the st7032 takes its bytes itself";
    QTest::newRow("a pin beyond the MCP23008's") << QStringList{"--module", "mcp23008", "--wiring",
                                                                "rs=1,en=2,bl=7,d4=3,d5=4,d6=5,d7=9"}
                                                 << "";
    QTest::newRow("the address twice") << QStringList{"--address", "0x21", "--module", "mcp23008@0x22"}
                                       << "the first module's address is given twice, by --address and by --module "
                                          "mcp23008@0x22";
    QTest::newRow("--press without buttons") << QStringList{"--press", "up@1"}
                                             << "--press needs a module with buttons: the RGB plate, --module mcp23017";
    QTest::newRow("--press of no button") << QStringList{"--module", "mcp23017", "--press", "middle@1"}
                                          << "bad button press 'middle@1' for --press: give select, right, down, up or "
                                             "left, @ the second of the run and :HOLD seconds if not 0.5, as select@2.5:1";
    QTest::newRow("backpack faults without a PCF8574") << QStringList{"--module", "aip31068", "--rw-grounded"}
                                                       << "--rw-grounded, --no-module, --stuck-data, --backlight and "
                                                          "--backlight-load are for a PCF8574 backpack";
}

void tst_VirtualModules::refusedModuleOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const Options o = Options::parse(arguments);
    QVERIFY(!o.error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(o.error, error);
}

void tst_VirtualModules::familyDrawsItsText_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("size");
    for (const auto &[family, address] : {std::pair<QString, int>{"pcf8574", 0x27}, {"mcp23008", 0x20},
                                          {"mcp23017", 0x20}, {"aip31068", 0x3E}, {"st7032", 0x3E}}) {
        for (const char *size : {"16x2", "20x4"})
            QTest::newRow(qPrintable(family + ", " + size)) << family << address << QString(size);
    }
}

void tst_VirtualModules::familyDrawsItsText()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QString, family);
    QFETCH(int, address);
    QFETCH(QString, size);
    const int columns = size.section('x', 0, 0).toInt(), rows = size.section('x', 1).toInt();
    Result r;
    const QMap<QString, QString> report =
        reportOf({"--module", family, "--size", size}, driver(family, address, rows), &r);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    for (int row = 0; row < rows; ++row)
        QCOMPARE(report.value(QString("row%1").arg(row)), TEXTS[row].leftJustified(columns));
    QCOMPARE(report.value("module"), family);
    QCOMPARE(report.value("display"), QString("on"));
    QCOMPARE(report.value("busy-violations"), QString("0"));
    QCOMPARE(report.value("strobe-violations"), QString("0"));
    QCOMPARE(report.value("setup-violations"), QString("0"));
    QCOMPARE(report.value("pin-conflicts"), QString("0"));
    QCOMPARE(report.value("naks"), QString("0"));
}

void tst_VirtualModules::tooShortWaitAfterClearIsFlagged_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("address");
    QTest::newRow("pcf8574") << "pcf8574" << 0x27;
    QTest::newRow("mcp23008") << "mcp23008" << 0x20;
    QTest::newRow("mcp23017") << "mcp23017" << 0x20;
    QTest::newRow("aip31068: 1.52 ms") << "aip31068" << 0x3E;
    QTest::newRow("st7032: 1.08 ms") << "st7032" << 0x3E;
}

void tst_VirtualModules::tooShortWaitAfterClearIsFlagged()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QString, family);
    QFETCH(int, address);
    Result r;
    const QJsonObject report = jsonReportOf({"--module", family}, driver(family, address, 2, {"--no-clear-wait"}), &r);
    QCOMPARE(r.status, 0);
    QCOMPARE(report.value("busy-violations").toInt(), 1);
    const QJsonObject first = report.value("violations").toArray().first().toObject();
    QCOMPARE(first.value("rule").toString(), QString("busy"));
    QCOMPARE(first.value("busy-with").toString(), QString("Clear display (0x01)"));
    // The text still lands once the controller is done.
    QCOMPARE(report.value("rows").toArray().first().toString().trimmed(), TEXTS[0]);
}

void tst_VirtualModules::backlightColour_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("backlight");
    QTest::newRow("plate: red and blue") << QStringList{"--module", "mcp23017"}
                                         << driver("mcp23017", 0x20, 2, {"--colour", "FF00FF"}) << "#FF00FF";
    QTest::newRow("plate: green") << QStringList{"--module", "mcp23017"}
                                  << driver("mcp23017", 0x20, 2, {"--colour", "00FF00"}) << "#00FF00";
    QTest::newRow("aip31068 with its PCA9633 at 0x60")
        << QStringList{"--module", "aip31068", "--rgb", "0x60"}
        << driver("aip31068", 0x3E, 2, {"--colour", "123456", "--leds", "0x60"}) << "#123456";
    QTest::newRow("st7032 with a PCA9633 at 0x62, left asleep: dark")
        << QStringList{"--module", "st7032", "--rgb", "0x62"} << driver("st7032", 0x3E, 2) << "#000000";
    QTest::newRow("aip31068 alone: always lit") << QStringList{"--module", "aip31068"} << driver("aip31068", 0x3E, 2)
                                                << "on";
    QTest::newRow("mcp23008: the transistor on GP7") << QStringList{"--module", "mcp23008"}
                                                     << driver("mcp23008", 0x20, 2) << "on";
}

void tst_VirtualModules::backlightColour()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QStringList, options);
    QFETCH(QStringList, command);
    QFETCH(QString, backlight);
    Result r;
    const QMap<QString, QString> report = reportOf(options, command, &r);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(report.value("backlight"), backlight);
    QCOMPARE(report.value("row0").trimmed(), TEXTS[0]);
}

void tst_VirtualModules::pressedButtonReadsLow()
{
    SKIP_UNDER_EMULATION();
    // A program that waits until GPIOA reads "up" held (GPA3 low, the
    // other buttons high with their pull-ups): it ends only once the press
    // came, which it held for longer than any run takes.
    const QString wait = "i2cset -y 1 0x20 0x0c 0x1f && "
                         "until [ \"$(i2cget -y 1 0x20 0x12)\" = 0x17 ]; do sleep 0.05; done";
    Result r;
    const QMap<QString, QString> report =
        reportOf({"--module", "mcp23017", "--press", "up@0.2:600", "--timeout", "300"}, {"sh", "-c", wait}, &r);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(report.value("buttons"), QString("up"));
    QCOMPARE(report.value("module"), QString("mcp23017"));
}

void tst_VirtualModules::twoModulesOnOneLine()
{
    SKIP_UNDER_EMULATION();
    const QStringList options{"--module", "pcf8574@0x27", "--module", "mcp23017@0x20"};
    const QStringList command{"sh", "-c", QString("'%1' pcf8574 0x27 2 board 'at 0x27' && "
                                                  "'%1' mcp23017 0x20 2 --colour 0000FF plate 'at 0x20'")
                                              .arg(FAMILY_DRIVER)};
    Result r;
    const QMap<QString, QString> report = reportOf(options, command, &r);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(report.value("0x27/row0").trimmed(), QString("board"));
    QCOMPARE(report.value("0x27/row1").trimmed(), QString("at 0x27"));
    QCOMPARE(report.value("0x27/module"), QString("pcf8574"));
    QCOMPARE(report.value("0x27/backlight"), QString("on"));
    QCOMPARE(report.value("0x20/row0").trimmed(), QString("plate"));
    QCOMPARE(report.value("0x20/row1").trimmed(), QString("at 0x20"));
    QCOMPARE(report.value("0x20/backlight"), QString("#0000FF"));
    QCOMPARE(report.value("0x20/buttons"), QString("none"));
    QVERIFY(!report.contains("row0"));

    const QJsonObject json = jsonReportOf(options, command, &r);
    QCOMPARE(r.status, 0);
    const QJsonArray modules = json.value("modules").toArray();
    QCOMPARE(modules.size(), 2);
    QCOMPARE(modules[0].toObject().value("address").toString(), QString("0x27"));
    QCOMPARE(modules[0].toObject().value("module").toString(), QString("pcf8574"));
    QCOMPARE(modules[0].toObject().value("rows").toArray().first().toString().trimmed(), QString("board"));
    QCOMPARE(modules[1].toObject().value("address").toString(), QString("0x20"));
    QCOMPARE(modules[1].toObject().value("rows").toArray().first().toString().trimmed(), QString("plate"));
    QCOMPARE(modules[1].toObject().value("backlight-colour").toString(), QString("#0000FF"));
}

QTEST_GUILESS_MAIN(tst_VirtualModules)
#include "tst_virtualmodules.moc"
