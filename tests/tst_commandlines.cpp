// SPDX-License-Identifier: MIT
// The three built programs' command lines as a user meets them, one table
// a program: --help (the usage, in the shape the three share), --version,
// and each refusal with its one line and exit status 2, which comes before
// --help wherever each is given. A bus line and an address follow the bus
// module's one rule in all three.
#include "emulation.h"
#include "programrun.h"

#include <QtTest>

namespace {

// What a row expects: the exit status and the whole of what the program
// prints on each stream; a usage is told by its first and last lines and
// the options it must name.
struct Expected {
    int status;
    QByteArray out;
    QByteArray err;
};

const QStringList USAGE_NAMES = {"-h, --help", "--version"};

// The columns of every program's table.
void columns()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
}

void usage(const char *name, const char *program, const QStringList &arguments)
{
    QTest::newRow(name) << arguments << 0 << QByteArray("Usage: ") + program << QByteArray();
}

void version(const char *program)
{
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QByteArray(program) + " " + PROJECT_VERSION + "\n" << QByteArray();
}

void refused(const char *name, const char *program, const QStringList &arguments, const QByteArray &problem)
{
    QTest::newRow(name) << arguments << 2 << QByteArray()
                        << QByteArray(program) + ": " + problem + "; see '" + program + " --help'\n";
}

// Runs the program as the row says and compares: a usage (out beginning
// "Usage: ") by its first line, its options and its last line, anything
// else whole.
void check(const char *path, const char *program)
{
    SKIP_UNDER_EMULATION();
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display server: whatever a row expects is decided before one is needed.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    const Result r = run(QString::fromLocal8Bit(path), arguments, env);
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
    QCOMPARE(r.err, err);
    if (out.startsWith("Usage: ")) {
        const QList<QByteArray> lines = r.out.split('\n');
        QVERIFY2(lines.first().startsWith(out + " "), lines.first().constData());
        for (const QString &name : USAGE_NAMES)
            QVERIFY2(r.out.contains(name.toUtf8()), qPrintable(name));
        QVERIFY(r.out.endsWith("\nSee the manual page: man " + QByteArray(program) + ".\n"));
    } else {
        QCOMPARE(r.out, out);
    }
    QCOMPARE(r.status, status);
}

const char TYPING[] = "lcd1602-typing";
const char CHECK[] = "lcd1602-check";
const char VIRTUAL[] = "lcd1602-virtual";

}  // namespace

class tst_CommandLines : public QObject
{
    Q_OBJECT

private slots:
    void typingTool_data();
    void typingTool();
    void check_data();
    void check();
    void virtualDisplay_data();
    void virtualDisplay();
};

void tst_CommandLines::typingTool_data()
{
    columns();
    usage("--help", TYPING, {"--help"});
    usage("-h", TYPING, {"-h"});
    version(TYPING);
    refused("an address out of range", TYPING, {"--addresses", "0x78"},
            "address '0x78' for --addresses is out of range: give 0x03 to 0x77");
    refused("a range that is no range", TYPING, {"--addresses", "0x20-"},
            "bad address range '0x20-' for --addresses: give FIRST-LAST or one address, each hexadecimal (0x38) or "
            "decimal (56)");
    refused("a range that runs backwards", TYPING, {"--addresses=0x27-0x20"},
            "address range '0x27-0x20' for --addresses runs backwards: FIRST is above LAST");
    refused("a ROM not made", TYPING, {"--rom", "A01"}, "bad character ROM 'A01' for --rom: give A00 or A02");
    refused("an option of no one's", TYPING, {"--colour"}, "unknown option '--colour'");
    refused("an argument", TYPING, {"hello"}, "unexpected argument 'hello': lcd1602-typing takes options only");
    refused("an option without its value", TYPING, {"--addresses"}, "option '--addresses' needs a value");
    refused("a refusal before --help", TYPING, {"--colour", "--help"}, "unknown option '--colour'");
}

void tst_CommandLines::typingTool()
{
    ::check(TYPING_PROGRAM, TYPING);
}

void tst_CommandLines::check_data()
{
    columns();
    usage("--help", CHECK, {"--help"});
    usage("-h", CHECK, {"-h"});
    version(CHECK);
    // A line in hexadecimal is taken: --help then shows the usage.
    usage("a line in hexadecimal, then --help", CHECK, {"--line", "0x1", "--help"});
    refused("a line with a leading zero", CHECK, {"--line", "010"},
            "bad bus line number '010' for --line: give 0 or more, as 1 for /dev/i2c-1");
    refused("a line that is no number", CHECK, {"--line", "i2c-1"},
            "bad bus line number 'i2c-1' for --line: give 0 or more, as 1 for /dev/i2c-1");
    refused("a line beyond any int", CHECK, {"--line=99999999999"},
            "bus line number '99999999999' for --line is out of range: give 0 to 2147483647");
    refused("a line given twice", CHECK, {"--line", "1", "--line", "2"}, "option '--line' is given more than once");
    refused("an address out of range", CHECK, {"--address", "0x78"},
            "address '0x78' for --address is out of range: give 0x03 to 0x77");
    refused("an address with a leading zero", CHECK, {"--address", "047"},
            "bad address '047' for --address: give it hexadecimal (0x27) or decimal (39)");
    refused("a range's end out of range", CHECK, {"--addresses", "0x20-0x80"},
            "address '0x80' for --addresses is out of range: give 0x03 to 0x77");
    refused("an address and a range", CHECK, {"--address", "0x27", "--addresses", "0x20-0x27"},
            "give --address or --addresses once");
    refused("an option of no one's", CHECK, {"--colour"}, "unknown option '--colour'");
    refused("an argument", CHECK, {"1"}, "unexpected argument '1': lcd1602-check takes options only");
    refused("an option without its value", CHECK, {"--line"}, "option '--line' needs a value");
    refused("a refusal before --help", CHECK, {"--colour", "--help"}, "unknown option '--colour'");
}

void tst_CommandLines::check()
{
    ::check(CHECK_PROGRAM, CHECK);
}

void tst_CommandLines::virtualDisplay_data()
{
    columns();
    usage("--help", VIRTUAL, {"--help"});
    usage("-h", VIRTUAL, {"-h"});
    version(VIRTUAL);
    usage("a line in hexadecimal, then --help", VIRTUAL, {"--line", "0x1", "--help"});
    refused("a line with a leading zero", VIRTUAL, {"--line", "010", "--headless", "--", "true"},
            "bad bus line number '010' for --line: give 0 or more, as 1 for /dev/i2c-1");
    refused("a line beyond any int", VIRTUAL, {"--line=2147483648", "--headless", "--", "true"},
            "bus line number '2147483648' for --line is out of range: give 0 to 2147483647");
    refused("an address beyond 7 bits", VIRTUAL, {"--address", "0x80", "--headless", "--", "true"},
            "address '0x80' for --address is out of range: give a 7-bit address, 0x00 to 0x7F");
    refused("a device that is no address", VIRTUAL, {"--device", "twenty", "--headless", "--", "true"},
            "bad address 'twenty' for --device: give a 7-bit address, 0x00 to 0x7F");
    refused("an option of no one's", VIRTUAL, {"--colour", "blue", "--", "true"}, "unknown option '--colour'");
    refused("an argument before --", VIRTUAL, {"true"},
            "unexpected argument 'true'; put the program to run after '--'");
    refused("an option without its value", VIRTUAL, {"--line"}, "option '--line' needs a value");
    refused("a refusal before --help", VIRTUAL, {"--colour", "--help"}, "unknown option '--colour'");
}

void tst_CommandLines::virtualDisplay()
{
    ::check(VIRTUAL_PROGRAM, VIRTUAL);
}

QTEST_GUILESS_MAIN(tst_CommandLines)
#include "tst_commandlines.moc"
