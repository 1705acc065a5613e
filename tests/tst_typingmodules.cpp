// SPDX-License-Identifier: MIT
// The typing tool on each module family: the command line that names the
// family and its wiring, and what a bad one prints.
#include "commandline.h"
#include "stdoutcapture.h"

#include "lcd/backpack.h"
#include "lcd/modules.h"

#include <QtTest>

#include <vector>

Q_DECLARE_METATYPE(lcd::Module)

namespace {

// The command line read as the program's main reads it.
CommandLine readCommandLine(const QStringList &arguments)
{
    static char name[] = "lcd1602-typing";
    std::vector<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv{name};
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    return CommandLine(int(argv.size()) - 1, argv.data());
}

}  // namespace

class tst_TypingModules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void familyOnTheCommandLine_data();
    void familyOnTheCommandLine();
    void badFamilyOrWiringRefused_data();
    void badFamilyOrWiringRefused();
};

void tst_TypingModules::initTestCase()
{
    // A display server is named: the command line alone decides.
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

void tst_TypingModules::familyOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<lcd::Module>("module");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("wiring");
    const QString common = "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7";
    QTest::newRow("none given: a PCF8574 backpack in the common wiring")
        << QStringList() << lcd::Module::Pcf8574 << 0x20 << 0x27 << common;
    QTest::newRow("pcf8574 in the data-low wiring")
        << QStringList{"--module", "pcf8574", "--wiring", "rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3"}
        << lcd::Module::Pcf8574 << 0x20 << 0x27 << "rs=6,rw=5,en=4,bl=7,d4=0,d5=1,d6=2,d7=3";
    QTest::newRow("a PCF8574A's range stays with the family")
        << QStringList{"--addresses", "0x38-0x3f"} << lcd::Module::Pcf8574 << 0x38 << 0x3F << common;
    QTest::newRow("mcp23008: its addresses and its own wiring")
        << QStringList{"--module", "mcp23008"} << lcd::Module::Mcp23008 << 0x20 << 0x27
        << "rs=1,rw=0,en=2,bl=7,d4=3,d5=4,d6=5,d7=6";
    QTest::newRow("mcp23017 with '=': the plate's wiring")
        << QStringList{"--module=mcp23017"} << lcd::Module::Mcp23017 << 0x20 << 0x27
        << "rs=15,rw=14,en=13,bl=8,d4=12,d5=11,d6=10,d7=9";
    QTest::newRow("mcp23017 in port B's layout, the wiring given first")
        << QStringList{"--wiring=rs=9,rw=8,en=10,d4=11,d5=12,d6=13,d7=14,bl=15", "--module", "mcp23017"}
        << lcd::Module::Mcp23017 << 0x20 << 0x27 << "rs=9,rw=8,en=10,bl=15,d4=11,d5=12,d6=13,d7=14";
    QTest::newRow("aip31068: the one native address") << QStringList{"--module", "aip31068"}
                                                       << lcd::Module::Aip31068 << 0x3E << 0x3E << common;
    QTest::newRow("st7032 with a range of its own")
        << QStringList{"--module", "st7032", "--addresses", "0x3c-0x3f"} << lcd::Module::St7032 << 0x3C << 0x3F
        << common;
}

void tst_TypingModules::familyOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(lcd::Module, module);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, wiring);
    const CommandLine options = readCommandLine(arguments);
    QCOMPARE(options.outcome(), CommandLine::Run);
    QCOMPARE(options.module(), module);
    QCOMPARE(options.firstAddress(), first);
    QCOMPARE(options.lastAddress(), last);
    QCOMPARE(QString::fromStdString(backpack::notation(options.wiring())), wiring);
}

void tst_TypingModules::badFamilyOrWiringRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such family") << QStringList{"--module", "pcf8575"}
                                    << "bad module 'pcf8575' for --module: give one of pcf8574, mcp23008, mcp23017, "
                                       "aip31068, st7032";
    QTest::newRow("a family in upper case") << QStringList{"--module=MCP23017"}
                                            << "bad module 'MCP23017' for --module: give one of pcf8574, mcp23008, "
                                               "mcp23017, aip31068, st7032";
    QTest::newRow("--module without a value") << QStringList{"--module"} << "option '--module' needs a value";
    QTest::newRow("--module twice") << QStringList{"--module", "mcp23008", "--module", "mcp23017"}
                                    << "option '--module' is given more than once";
    QTest::newRow("--wiring twice") << QStringList{"--wiring", "x", "--wiring", "y"}
                                    << "option '--wiring' is given more than once";
    QTest::newRow("--wiring without a value") << QStringList{"--wiring"} << "option '--wiring' needs a value";
    QTest::newRow("a native controller has no pins")
        << QStringList{"--module", "st7032", "--wiring", "rs=0,rw=1,en=2,bl=3,d4=4,d5=5,d6=6,d7=7"}
        << "option '--wiring' is for the expanders' pins: an st7032 controller has none";
    QTest::newRow("pin 8 on the MCP23008")
        << QStringList{"--module", "mcp23008", "--wiring", "rs=8,rw=0,en=2,bl=7,d4=3,d5=4,d6=5,d7=6"}
        << "bad wiring 'rs=8,rw=0,en=2,bl=7,d4=3,d5=4,d6=5,d7=6': pin 8 of rs is not one of 0 to 7";
    QTest::newRow("pin 15 on a PCF8574") << QStringList{"--wiring", "rs=15"}
                                         << "bad wiring 'rs=15': pin 15 of rs is not one of 0 to 7";
    QTest::newRow("two lines on a pin of the MCP23017")
        << QStringList{"--module", "mcp23017", "--wiring", "rs=9,rw=9"}
        << "bad wiring 'rs=9,rw=9': rs and rw are both on pin 9";
}

void tst_TypingModules::badFamilyOrWiringRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CommandLine options = readCommandLine(arguments);
    QCOMPARE(options.outcome(), CommandLine::Error);
    StdoutCapture err(stderr);
    StdoutCapture out;
    QCOMPARE(options.finish(), 2);
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(QString::fromLocal8Bit(err.text()),
             "lcd1602-typing: " + message + "; see 'lcd1602-typing --help'\n");
}

QTEST_GUILESS_MAIN(tst_TypingModules)
#include "tst_typingmodules.moc"
