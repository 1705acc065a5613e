// SPDX-License-Identifier: MIT
// lcd1602-virtual as a user runs it: its command line, the program it
// starts on the virtual bus line and the exit status it ends with; the
// programs people use with such displays (i2c-tools, Python's smbus2, a C
// driver with write()) on it, and its headless report.
#include "emulation.h"
#include "virtualrun.h"
#include "xdotooluser.h"

#include "lcd/hex.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// A program's LD_PRELOAD, the display's own library first, with that
// library as its path: where the path holds a blank or a colon, which
// LD_PRELOAD would split at, the display names it by a descriptor of its
// own, /proc/PID/fd/N.
QByteArray withPreloadPath(QByteArray seen)
{
    static const QRegularExpression descriptor(QStringLiteral("^/proc/[0-9]+/fd/[0-9]+"));
    const QString path = QStringLiteral(PRELOAD_LIBRARY);
    if (path.contains(' ') || path.contains(':'))
        seen = QString::fromLocal8Bit(seen).replace(descriptor, path).toLocal8Bit();
    return seen;
}

// The lines of a log file written with --log, without their times.
QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {"<no log>"};
    QStringList lines;
    const QRegularExpression time("^ *\\d+\\.\\d{6} s  ");
    for (QString line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
        lines << line.remove(time);
    return lines;
}

// One byte to the controller as the backpack takes it in 4-bit mode: each
// nibble as data, data with E high, data again, the backlight on; and an
// i2cset call that writes such bytes in one I2C block write.
QStringList expanderBytes(int value, bool rs, bool highNibbleOnly = false)
{
    QStringList bytes;
    for (int nibble : {value & 0xF0, (value << 4) & 0xF0}) {
        const int pins = nibble | 0x08 | (rs ? 0x01 : 0);
        for (int p : {pins, pins | 0x04, pins})
            bytes << "0x" + QString::number(p, 16);
        if (highNibbleOnly)
            break;
    }
    return bytes;
}

QString i2cset(const QStringList &bytes)
{
    return "i2cset -y 1 0x27 " + bytes.join(' ') + " i";
}

// A shell command that brings the display up with i2cset (4-bit, two
// lines, display on, cleared) and writes each text at its DDRAM address.
QString cellWriter(const QVector<QPair<int, QByteArray>> &cells)
{
    QStringList steps;
    for (int high : {0x30, 0x30, 0x30, 0x20})
        steps << i2cset(expanderBytes(high, false, true)) << "sleep 0.005";
    for (int instruction : {0x28, 0x0C, 0x01, 0x06})
        steps << i2cset(expanderBytes(instruction, false)) << "sleep 0.002";
    for (const auto &[address, text] : cells) {
        steps << i2cset(expanderBytes(0x80 | address, false));
        for (char c : text)
            steps << i2cset(expanderBytes(uint8_t(c), true));
    }
    return steps.join(" && ");
}

void writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
}

}  // namespace

class tst_VirtualProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void childExitStatusComesBack_data();
    void childExitStatusComesBack();
    void childSeesTheBusLine_data();
    void childSeesTheBusLine();
    void childGetsTheTestbedAndPreload();
    void preloadLibraryIsFoundBesideOrInstalled_data();
    void preloadLibraryIsFoundBesideOrInstalled();
    void typingToolIsFoundBesideOrAbove_data();
    void typingToolIsFoundBesideOrAbove();
    void missingChildProgram_data();
    void missingChildProgram();
    void missingTypingToolNamesWhereItLooked();
    void terminationEndsTheChildFirst();
    void badCommandLine_data();
    void badCommandLine();
    void helpListsTheOptions();
    void headlessReportOfTheToolsStartUp_data();
    void headlessReportOfTheToolsStartUp();
    void headlessNeedsNoDisplay();
    void headlessReportWhateverTheExitStatus();
    void reportThatCannotBeWritten_data();
    void reportThatCannotBeWritten();
    void i2cdetectListsTheModule_data();
    void i2cdetectListsTheModule();
    void i2csetAndI2cgetReachTheExpander();
    void wireReliantDriverJudgedByBusSpeed_data();
    void wireReliantDriverJudgedByBusSpeed();
    void busyFlagPollingDriverReadsTheRowBack_data();
    void busyFlagPollingDriverReadsTheRowBack();
    void reportHasARowForEachRowOfTheGlass_data();
    void reportHasARowForEachRowOfTheGlass();
    void characterRomNamesTheCells_data();
    void characterRomNamesTheCells();
    void pythonWithSmbus2DrivesTheDisplay();
    void waitAfterClearJudgedAsOnARealBus_data();
    void waitAfterClearJudgedAsOnARealBus();
    void callsAnsweredAsTheKernelDoes_data();
    void callsAnsweredAsTheKernelDoes();
    void forkedClientSharesItsDescriptor_data();
    void forkedClientSharesItsDescriptor();
    void logFileHasTheDecodedInstructions();
    void versionNamesTheRelease_data();
    void versionNamesTheRelease();
    void descendantsStayOnTheVirtualBus_data();
    void descendantsStayOnTheVirtualBus();
    void terminationEndsTheWholeTree_data();
    void terminationEndsTheWholeTree();
    void preloadAddedUnlessAlreadyThere_data();
    void preloadAddedUnlessAlreadyThere();
    void reportOrLogThatFailsWhileRunning_data();
    void reportOrLogThatFailsWhileRunning();
    void symbolicLinkIsNotFollowed_data();
    void symbolicLinkIsNotFollowed();
    void reportOnItsOwnOutput_data();
    void reportOnItsOwnOutput();
    void nodeOfAVanishedLineIsNotOpened();
};

void tst_VirtualProgram::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_VirtualProgram::childExitStatusComesBack_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::newRow("success") << "exit 0" << 0;
    QTest::newRow("failure status 3") << "exit 3" << 3;
    QTest::newRow("highest status") << "exit 255" << 255;
    QTest::newRow("killed by SIGKILL: 128 + 9") << "kill -KILL $$" << 137;
    QTest::newRow("ended by SIGTERM: 128 + 15") << "kill -TERM $$" << 143;
}

void tst_VirtualProgram::childExitStatusComesBack()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    Result r = runVirtual({"--", "sh", "-c", script});
    QCOMPARE(r.status, status);
}

void tst_VirtualProgram::childSeesTheBusLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("found");
    QTest::newRow("defaults: line 1, display at 0x27")
        << QStringList() << "1" << QByteArray("Virtual I2C adapter\n0x27=0xFF\n");
    QTest::newRow("display at another address")
        << QStringList{"--address", "0x20"} << "1" << QByteArray("Virtual I2C adapter\n0x20=0xFF\n");
    QTest::newRow("address outside the expander's range, in decimal")
        << QStringList{"--address=80"} << "1" << QByteArray("Virtual I2C adapter\n0x50=0xFF\n");
    QTest::newRow("another line number")
        << QStringList{"--line", "4"} << "4" << QByteArray("Virtual I2C adapter\n0x27=0xFF\n");
    QTest::newRow("second and third devices")
        << QStringList{"--device", "0x3f", "--device=0x21"} << "1"
        << QByteArray("Virtual I2C adapter\n0x21=0xFF\n0x27=0xFF\n0x3F=0xFF\n");
}

void tst_VirtualProgram::childSeesTheBusLine()
{
    QFETCH(QStringList, options);
    QFETCH(QString, line);
    QFETCH(QByteArray, found);
    Result r = runVirtual(options + QStringList{"--", PROBE_PROGRAM, line});
    QCOMPARE(r.out, found);
    QCOMPARE(r.status, 0);
}

void tst_VirtualProgram::childGetsTheTestbedAndPreload()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("UMOCKDEV_DIR");
    env.remove("LD_PRELOAD");
    Result r = run(VIRTUAL_PROGRAM, {"--", "sh", "-c", "echo \"$LD_PRELOAD\"; test -d \"$UMOCKDEV_DIR/sys\""}, env);
    QCOMPARE(withPreloadPath(r.out), QByteArray(PRELOAD_LIBRARY ":libumockdev-preload.so.0\n"));
    QCOMPARE(r.status, 0);
}

void tst_VirtualProgram::preloadLibraryIsFoundBesideOrInstalled_data()
{
    QTest::addColumn<QString>("place");     // where the library lies, from the program's directory; empty: nowhere
    QTest::newRow("beside the program, as in the build tree") << ".";
    QTest::newRow("installed in the library directory") << PRELOAD_INSTALLED_DIR;
    QTest::newRow("in neither place") << "";
}

// A copy of the program with its library where the build tree or an
// installation puts it: the program it runs gets that one first.
void tst_VirtualProgram::preloadLibraryIsFoundBesideOrInstalled()
{
    QFETCH(QString, place);
    QTemporaryDir top;
    QVERIFY(QDir(top.path()).mkpath("bin"));
    const QString program = top.filePath("bin/lcd1602-virtual");
    QVERIFY(QFile::copy(VIRTUAL_PROGRAM, program));
    const QString name = QFileInfo(PRELOAD_LIBRARY).fileName();
    const QString library = QDir::cleanPath(top.filePath("bin/" + place + "/" + name));
    if (!place.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(library).path()));
        QVERIFY(QFile::copy(PRELOAD_LIBRARY, library));
    }

    Result r = run(program, {"--", "sh", "-c", "echo \"${LD_PRELOAD%%:*}\""});
    if (place.isEmpty()) {
        const QString installed = QDir::cleanPath(top.filePath("bin/" PRELOAD_INSTALLED_DIR));
        QCOMPARE(r.err, QString("lcd1602-virtual: cannot find its preload library %1 beside it or in %2\n")
                            .arg(name, installed).toLocal8Bit());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.status, 1);
    } else {
        QCOMPARE(r.out, library.toLocal8Bit() + "\n");
        QCOMPARE(r.status, 0);
    }
}

void tst_VirtualProgram::typingToolIsFoundBesideOrAbove_data()
{
    QTest::addColumn<QStringList>("places");     // where a stand-in typing tool lies
    QTest::addColumn<int>("status");             // the exit status of the one started
    // Each stand-in ends with the status of its position in the list plus 10.
    QTest::newRow("beside the program") << QStringList{"bin"} << 10;
    QTest::newRow("in the directory above") << QStringList{"."} << 10;
    QTest::newRow("on PATH") << QStringList{"path"} << 10;
    QTest::newRow("beside wins over above and PATH") << QStringList{"path", ".", "bin"} << 12;
    QTest::newRow("above wins over PATH") << QStringList{"path", "."} << 11;
}

void tst_VirtualProgram::typingToolIsFoundBesideOrAbove()
{
    QFETCH(QStringList, places);
    QFETCH(int, status);
    QTemporaryDir top;
    QVERIFY(QDir(top.path()).mkpath("bin"));
    QVERIFY(QDir(top.path()).mkpath("path"));
    QString program = top.filePath("bin/lcd1602-virtual");
    QVERIFY(QFile::copy(VIRTUAL_PROGRAM, program));
    QVERIFY(QFile::copy(PRELOAD_LIBRARY, top.filePath("bin/" + QFileInfo(PRELOAD_LIBRARY).fileName())));
    for (int i = 0; i < places.size(); ++i)
        writeScript(top.filePath(places[i] + "/lcd1602-typing"),
                    "/bin/cat /sys/class/i2c-dev/i2c-1/name; exit " + QByteArray::number(10 + i));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", top.filePath("path"));
    Result r = run(program, {}, env);
    QCOMPARE(r.out, QByteArray("Virtual I2C adapter"));
    QCOMPARE(r.status, status);
}

void tst_VirtualProgram::missingChildProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("status");
    QTest::newRow("command not on PATH")
        << QStringList{"--", "no-such-program", "x"}
        << QByteArray("lcd1602-virtual: cannot find the program 'no-such-program' on PATH\n") << 127;
    QTest::newRow("command path that does not exist")
        << QStringList{"--", "/no/such/dir/program"}
        << QByteArray("lcd1602-virtual: cannot find the program '/no/such/dir/program'\n") << 127;
    QTest::newRow("command path that is no executable")
        << QStringList{"--", "/etc/passwd"}
        << QByteArray("lcd1602-virtual: '/etc/passwd' is not an executable program\n") << 126;
    QTest::newRow("executable file that the system cannot run")
        << QStringList{"--", "NOT_RUNNABLE"}
        << QByteArray("lcd1602-virtual: cannot start NOT_RUNNABLE: execve: Exec format error\n") << 126;
    QTest::newRow("command path that is a directory")
        << QStringList{"--", "/tmp"} << QByteArray("lcd1602-virtual: '/tmp' is not an executable program\n") << 126;
}

void tst_VirtualProgram::missingChildProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QFETCH(int, status);
    QTemporaryDir dir;
    QString notRunnable = dir.filePath("garbage");
    QFile f(notRunnable);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("no program\n");
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
    arguments.replaceInStrings("NOT_RUNNABLE", notRunnable);
    message.replace("NOT_RUNNABLE", notRunnable.toLocal8Bit());

    Result r = runVirtual(arguments);
    QVERIFY(r.err.endsWith(message));
    QCOMPARE(r.status, status);
}

void tst_VirtualProgram::terminationEndsTheChildFirst()
{
    // The child reports its testbed, then ends with 5 when asked to.
    QProcess p;
    p.start(VIRTUAL_PROGRAM, {"--", "sh", "-c", "trap 'exit 5' TERM; echo \"$UMOCKDEV_DIR\"; while :; do sleep 0.05; done"});
    QVERIFY(p.waitForReadyRead(30000));
    QString testbed = QString::fromLocal8Bit(p.readLine()).trimmed();
    QVERIFY(QFileInfo(testbed + "/dev/i2c-1").exists());

    p.terminate();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 5);
    QVERIFY(!QFileInfo::exists(testbed));
}

void tst_VirtualProgram::missingTypingToolNamesWhereItLooked()
{
    QTemporaryDir top;
    QVERIFY(QDir(top.path()).mkpath("bin"));
    QString program = top.filePath("bin/lcd1602-virtual");
    QVERIFY(QFile::copy(VIRTUAL_PROGRAM, program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", top.filePath("bin/none"));
    Result r = run(program, {}, env);
    QCOMPARE(r.err, QString("lcd1602-virtual: cannot find lcd1602-typing in %1, in %2 or on PATH; "
                            "name the program to run after '--'\n")
                        .arg(top.filePath("bin"), top.path())
                        .toLocal8Bit());
    QCOMPARE(r.status, 127);
}

void tst_VirtualProgram::badCommandLine_data()
{
    // Each run would start `true` if the command line were taken.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown option")
        << QStringList{"--colour", "blue", "--", "true"} << QByteArray("unknown option '--colour'");
    QTest::newRow("argument without --")
        << QStringList{"true"} << QByteArray("unexpected argument 'true'; put the program to run after '--'");
    QTest::newRow("-- without a program") << QStringList{"--"} << QByteArray("'--' must be followed by the program to run");
    QTest::newRow("option without its value") << QStringList{"--line"} << QByteArray("option '--line' needs a value");
    QTest::newRow("address beyond 7 bits")
        << QStringList{"--address", "0x80", "--", "true"}
        << QByteArray("address '0x80' for --address is out of range: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("address beyond any int")
        << QStringList{"--device", "0x100000000", "--", "true"}
        << QByteArray("address '0x100000000' for --device is out of range: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("negative address")
        << QStringList{"--address=-1", "--", "true"}
        << QByteArray("address '-1' for --address is out of range: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("address that is no number")
        << QStringList{"--device=twenty", "--", "true"}
        << QByteArray("bad address 'twenty' for --device: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("address with a digit its base lacks")
        << QStringList{"--address", "089", "--", "true"}
        << QByteArray("bad address '089' for --address: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("negative line")
        << QStringList{"--line", "-1", "--", "true"}
        << QByteArray("bus line number '-1' is out of range: give 0 to 2147483647");
    QTest::newRow("line beyond any int")
        << QStringList{"--line", "99999999999", "--", "true"}
        << QByteArray("bus line number '99999999999' is out of range: give 0 to 2147483647");
    QTest::newRow("line just beyond the largest int")
        << QStringList{"--line=2147483648", "--", "true"}
        << QByteArray("bus line number '2147483648' is out of range: give 0 to 2147483647");
    QTest::newRow("line that is no number")
        << QStringList{"--line", "3a", "--", "true"} << QByteArray("bad bus line number '3a': give 0 or more");
    QTest::newRow("device on the display's address")
        << QStringList{"--device", "0x27", "--", "true"} << QByteArray("address 0x27 is given to more than one device");
    QTest::newRow("bus speed that is no number")
        << QStringList{"--bus-speed", "fast", "--", "true"}
        << QByteArray("bad bus speed 'fast': give bits per second, 10000 to 3400000");
    QTest::newRow("bus speed holding a placeholder of the message")
        << QStringList{"--bus-speed", "%2", "--", "true"}
        << QByteArray("bad bus speed '%2': give bits per second, 10000 to 3400000");
    QTest::newRow("bus speed beyond high-speed mode")
        << QStringList{"--bus-speed=5000000", "--", "true"}
        << QByteArray("bus speed '5000000' is out of range: give 10000 to 3400000");
    QTest::newRow("report without a file") << QStringList{"--report"} << QByteArray("option '--report' needs a value");
    QTest::newRow("log with an empty file name")
        << QStringList{"--log=", "--", "true"} << QByteArray("option '--log' needs a file name");
    QTest::newRow("display size not made")
        << QStringList{"--size", "21x2", "--", "true"}
        << QByteArray("bad display size '21x2': give 16x1, 16x2, 16x4, 20x2, 20x4 or 40x2");
    QTest::newRow("display size without rows")
        << QStringList{"--size=16", "--", "true"}
        << QByteArray("bad display size '16': give 16x1, 16x2, 16x4, 20x2, 20x4 or 40x2");
    QTest::newRow("character ROM not made")
        << QStringList{"--rom", "A01", "--", "true"} << QByteArray("bad character ROM 'A01': give A00 or A02");
    QTest::newRow("same device twice")
        << QStringList{"--address", "0x20", "--device", "0x21", "--device", "33", "--", "true"}
        << QByteArray("address 0x21 is given to more than one device");
}

void tst_VirtualProgram::badCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    Result r = runVirtual(arguments);
    QCOMPARE(r.err, "lcd1602-virtual: " + message + "\nTry 'lcd1602-virtual --help' for more information.\n");
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.status, 2);
}

void tst_VirtualProgram::helpListsTheOptions()
{
    Result r = runVirtual({"--help"});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith("Usage: lcd1602-virtual [OPTION]... [-- COMMAND [ARGUMENT]...]\n"));
    for (const char *option : {"--address ADDR", "--line N", "--device ADDR", "--bus-speed HZ", "--size COLSxROWS",
                               "--rom A00|A02", "--headless", "--report FILE", "--log FILE", "-h, --help", "--version"})
        QVERIFY2(r.out.contains(option), option);
    QCOMPARE(r.err, QByteArray());
}

void tst_VirtualProgram::headlessReportOfTheToolsStartUp_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QStringList>("display");   // the virtual display's options for the module
    QTest::addColumn<QStringList>("tool");      // the typing tool's options
    QTest::newRow("100 kHz") << "100000" << QStringList() << QStringList();
    QTest::newRow("400 kHz") << "400000" << QStringList() << QStringList();
    QTest::newRow("1 MHz") << "1000000" << QStringList() << QStringList();
    // A PCF8574A backpack, found where the tool is told to probe.
    QTest::newRow("PCF8574A at 0x3f, probed with --addresses 0x38-0x3f")
        << "100000" << QStringList{"--address", "0x3f"} << QStringList{"--addresses", "0x38-0x3f"};
}

// The typing tool on an X server, its selection made with the keyboard and
// the mouse, under a headless virtual display: the splash in the middle of
// row 0, the display on, and its own waits enough at every bus speed.
void tst_VirtualProgram::headlessReportOfTheToolsStartUp()
{
    QFETCH(QString, speed);
    QFETCH(QStringList, display);
    QFETCH(QStringList, tool);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run under xvfb-run)");
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");       // the tool's windows on the X server
    p.setProcessEnvironment(env);
    p.start(VIRTUAL_PROGRAM, QStringList{"--headless", "--bus-speed", speed, "--report", dir.filePath("report")}
                                 + display + QStringList{"--", TYPING_PROGRAM} + tool);
    QVERIFY(p.waitForStarted());

    // Selection dialog: the first bus line, Select, the module from the
    // keyboard once the probe has listed it, Select again; then Exit.
    const QString setup = user({"setup"});
    QVERIFY(!setup.isEmpty());
    user({"first-line", setup});
    user({"last-device", setup});
    user({"select", setup});
    const QString typing = user({"typing"});
    QVERIFY(!typing.isEmpty());
    user({"exit", typing});

    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(dir.filePath("report"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(leadingLines(f.readAll()), report("      RDY", 0x09, true, 0));
}

void tst_VirtualProgram::headlessNeedsNoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QTemporaryDir dir;
    Result r = run(VIRTUAL_PROGRAM, {"--headless", "--report", dir.filePath("r"), "--", "true"}, env);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QFile f(dir.filePath("r"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(leadingLines(f.readAll()), report("", 0x00, false, 0));
}

void tst_VirtualProgram::headlessReportWhateverTheExitStatus()
{
    Result r;
    QCOMPARE(headlessReport({}, {"sh", "-c", "i2cset -y 1 0x27 0x0C && exit 3"}, &r), report("", 0x00, false, 0));
    QCOMPARE(r.status, 3);
}

void tst_VirtualProgram::reportThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("what");
    QTest::newRow("report") << "--report" << "report";
    QTest::newRow("log") << "--log" << "log";
}

// Known before the program starts, which then does not run.
void tst_VirtualProgram::reportThatCannotBeWritten()
{
    QFETCH(QString, option);
    QFETCH(QString, what);
    Result r = runVirtual({"--headless", option, "/no/such/dir/file", "--", "sh", "-c", "echo ran"});
    QCOMPARE(r.err, QString("lcd1602-virtual: cannot write the %1 /no/such/dir/file: No such file or directory\n")
                        .arg(what).toLocal8Bit());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.status, 1);
}

void tst_VirtualProgram::i2cdetectListsTheModule_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("row");               // the row of i2cdetect's table that lists them
    QTest::addColumn<QStringList>("cells");         // its 16 cells
    QStringList none;
    for (int i = 0; i < 16; ++i)
        none << "--";
    QStringList at7 = none, at0and7 = none;
    at7[7] = "27";
    at0and7[0] = "20";
    at0and7[7] = "27";
    QTest::newRow("the module at 0x27") << QStringList() << "1" << "20:" << at7;
    QTest::newRow("another device at 0x20, line 3") << QStringList{"--line", "3", "--device", "0x20"} << "3" << "20:"
                                                    << at0and7;
}

void tst_VirtualProgram::i2cdetectListsTheModule()
{
    QFETCH(QStringList, options);
    QFETCH(QString, line);
    QFETCH(QString, row);
    QFETCH(QStringList, cells);
    Result r = runVirtual(QStringList{"--headless"} + options + QStringList{"--", "i2cdetect", "-y", line});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.err, QByteArray());
    const QStringList lines = QString::fromLocal8Bit(r.out).split('\n');
    QCOMPARE(lines.value(0).simplified(), QString("0 1 2 3 4 5 6 7 8 9 a b c d e f"));
    int found = 0;
    for (const QString &l : lines.mid(1)) {
        if (l.isEmpty())
            continue;
        const QStringList fields = l.simplified().split(' ');
        if (fields[0] == row) {
            QCOMPARE(fields.mid(1), cells);
            ++found;
        } else {
            for (const QString &cell : fields.mid(1))
                QCOMPARE(cell, QString("--"));
        }
    }
    QCOMPARE(found, 1);
}

void tst_VirtualProgram::i2csetAndI2cgetReachTheExpander()
{
    Result r;
    // 0x0C: backlight and E high; E falls with 0x08, an instruction of nibble 0.
    QByteArray shown = headlessReport({}, {"sh", "-c", "i2cset -y 1 0x27 0x0C && i2cget -y 1 0x27 && "
                                                       "i2cset -y 1 0x27 0x08 && i2cget -y 1 0x27 0x5A"}, &r);
    QCOMPARE(r.out, QByteArray("0x0c\n0x5a\n"));
    QCOMPARE(r.status, 0);
    QCOMPARE(shown, report("", 0x00, false, 0));
}

void tst_VirtualProgram::wireReliantDriverJudgedByBusSpeed_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("tooFast");
    QTest::newRow("100 kHz") << "100000" << false;
    QTest::newRow("400 kHz") << "400000" << false;
    QTest::newRow("1 MHz") << "1000000" << true;
}

// The README's C example writes whole messages and waits only for the
// bytes on the wire: right at 100 and 400 kHz, too fast at 1 MHz.
void tst_VirtualProgram::wireReliantDriverJudgedByBusSpeed()
{
    QFETCH(QString, speed);
    QFETCH(bool, tooFast);
    Result r;
    QTemporaryDir dir;
    const QByteArray shown = headlessReport({"--bus-speed", speed, "--log", dir.filePath("log")}, {HELLO_WRITE}, &r);
    QCOMPARE(r.status, 0);
    const QByteArray hello = report("HELLO", 0x05, true, 0);
    QVERIFY(shown.startsWith(hello.left(hello.indexOf("busy-violations: "))));
    const int busy = shown.mid(shown.indexOf("busy-violations: ") + 17).split('\n').first().toInt();
    // At 1 MHz, 27 us between one latch and the next within a message: the
    // 4-bit switch after the third 8-bit Function Set, Display Control and
    // Clear after the Function Set, and the five characters after Entry
    // Mode. Between messages the driver's own waits are enough.
    QCOMPARE(busy, tooFast ? 8 : 0);
    // The log marks each of them, and nothing else.
    const QStringList lines = logLines(dir.filePath("log"));
    QCOMPARE(lines.filter("  <- sent while the controller was busy").size(), busy);
    QCOMPARE(lines.filter("<-").size(), busy);
}

void tst_VirtualProgram::busyFlagPollingDriverReadsTheRowBack_data()
{
    QTest::addColumn<QString>("speed");
    QTest::newRow("100 kHz") << "100000";
    QTest::newRow("1 MHz") << "1000000";
}

// The polling example sleeps only where the busy flag cannot be read yet:
// it waits for the flag after every instruction and character, then reads
// its text back from the display RAM. Right at every speed.
void tst_VirtualProgram::busyFlagPollingDriverReadsTheRowBack()
{
    QFETCH(QString, speed);
    Result r;
    QTemporaryDir dir;
    const QByteArray shown = headlessReport({"--bus-speed", speed, "--log", dir.filePath("log")}, {HELLO_POLL}, &r);
    QCOMPARE(r.out, QByteArray("HELLO\n"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(shown, report("HELLO", 0x05, true, 0));
    const QStringList lines = logLines(dir.filePath("log"));
    QCOMPARE(lines.filter(QRegularExpression("^Read '")),
             (QStringList{"Read 'H' (0x48) from DDRAM 0x00", "Read 'E' (0x45) from DDRAM 0x01",
                          "Read 'L' (0x4C) from DDRAM 0x02", "Read 'L' (0x4C) from DDRAM 0x03",
                          "Read 'O' (0x4F) from DDRAM 0x04"}));
    // A poll after each of the 4-bit switch, four instructions, five
    // characters, the return to 0x00 and five reads; one more per busy answer.
    const QStringList polls = lines.filter(QRegularExpression("^Read busy flag: (not )?busy, address 0x[0-9A-F]{2}$"));
    QVERIFY2(polls.filter("not busy").size() == 16, qPrintable(polls.join('|')));
    QCOMPARE(lines.filter("<-"), QStringList());
}

void tst_VirtualProgram::reportHasARowForEachRowOfTheGlass_data()
{
    // "R0" to "R3" written at 0x00, 0x40, 0x00 + COLS and 0x40 + COLS, ">"
    // in the last cell of row 0; the rows of the report.
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("address");
    auto row = [](const char *text, int columns) { return QString(text).leftJustified(columns); };
    QTest::newRow("16x1") << "16x1" << QStringList{row("R0             >", 16)} << 0x52;
    QTest::newRow("16x2: rows 2 and 3 stay out of sight")
        << "16x2" << QStringList{row("R0             >", 16), row("R1", 16)} << 0x52;
    QTest::newRow("16x4") << "16x4" << QStringList{row("R0             >", 16), row("R1", 16), row("R2", 16), row("R3", 16)}
                          << 0x52;
    QTest::newRow("20x2") << "20x2" << QStringList{row("R0                 >", 20), row("R1", 20)} << 0x56;
    QTest::newRow("20x4") << "20x4" << QStringList{row("R0                 >", 20), row("R1", 20), row("R2", 20), row("R3", 20)}
                          << 0x56;
    QTest::newRow("40x2: 0x28 and 0x68 hold no cell")
        << "40x2" << QStringList{row("R0                                     >", 40), row("R1", 40)} << 0x6A;
}

void tst_VirtualProgram::reportHasARowForEachRowOfTheGlass()
{
    QFETCH(QString, size);
    QFETCH(QStringList, rows);
    QFETCH(int, address);
    const int columns = size.section('x', 0, 0).toInt();
    const QString writer = cellWriter({{0x00, "R0"}, {columns - 1, ">"}, {0x40, "R1"}, {columns, "R2"}, {0x40 + columns, "R3"}});
    Result r;
    const QByteArray shown = headlessReport({"--size", size}, {"sh", "-c", writer}, &r);
    QCOMPARE(r.status, 0);
    QString expected;
    for (int i = 0; i < rows.size(); ++i)
        expected += QString("row%1: %2\n").arg(i).arg(rows[i]);
    expected += QString("address: 0x%1\ndisplay: on\nbusy-violations: 0\n").arg(QString::fromStdString(lcd::hex(address)));
    QCOMPARE(QString::fromUtf8(shown), expected);
}

void tst_VirtualProgram::characterRomNamesTheCells_data()
{
    // Codes 0xC4, 0x5C, 0x7E and 0x10 written at 0x00 to 0x03.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("row0");
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("A00 by default") << QStringList() << "\uFF84\u00A5\u2192\u2588"
                                    << QStringList{"Write '\uFF84' (0xC4) at 0x00", "Write '\u00A5' (0x5C) at 0x01",
                                                   "Write '\u2192' (0x7E) at 0x02", "Write undefined code (0x10) at 0x03"};
    QTest::newRow("A02") << QStringList{"--rom", "A02"} << "\u00C4\\~\u25B6"
                         << QStringList{"Write '\u00C4' (0xC4) at 0x00", "Write '\\' (0x5C) at 0x01",
                                        "Write '~' (0x7E) at 0x02", "Write '\u25B6' (0x10) at 0x03"};
    QTest::newRow("A02 on 20x4, in lower case") << QStringList{"--rom=a02", "--size=20x4"} << "\u00C4\\~\u25B6"
                         << QStringList{"Write '\u00C4' (0xC4) at 0x00", "Write '\\' (0x5C) at 0x01",
                                        "Write '~' (0x7E) at 0x02", "Write '\u25B6' (0x10) at 0x03"};
}

// The report and the log show the cells as the module's ROM shows them.
void tst_VirtualProgram::characterRomNamesTheCells()
{
    QFETCH(QStringList, options);
    QFETCH(QString, row0);
    QFETCH(QStringList, writes);
    QTemporaryDir dir;
    Result r;
    const QByteArray shown = headlessReport(options + QStringList{"--log", dir.filePath("log")},
                                            {"sh", "-c", cellWriter({{0x00, "\xC4\x5C\x7E\x10"}})}, &r);
    QCOMPARE(r.status, 0);
    const int columns = options.contains("--size=20x4") ? 20 : 16;
    QCOMPARE(QString::fromUtf8(shown).section('\n', 0, 0), "row0: " + row0.leftJustified(columns));
    const QStringList lines = logLines(dir.filePath("log"));
    QCOMPARE(lines.mid(lines.size() - 4), writes);
}

void tst_VirtualProgram::pythonWithSmbus2DrivesTheDisplay()
{
    Result r;
    QCOMPARE(headlessReport({}, {HELLO_SMBUS2}, &r), report("HI SMBUS2", 0x09, true, 0));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

void tst_VirtualProgram::waitAfterClearJudgedAsOnARealBus_data()
{
    QTest::addColumn<QString>("calls");     // write(), or SMBus Send Byte for each expander byte
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("gap");       // the time from Clear Display's latch to the next, about, in us
    QTest::newRow("write(), 100 kHz, 70 us short") << "write" << "100000" << "1450";
    QTest::newRow("write(), 100 kHz, 70 us to spare") << "write" << "100000" << "1590";
    QTest::newRow("write(), 400 kHz, 70 us short") << "write" << "400000" << "1450";
    QTest::newRow("write(), 400 kHz, 70 us to spare") << "write" << "400000" << "1590";
    QTest::newRow("SMBus, 400 kHz, 70 us short") << "smbus" << "400000" << "1450";
    QTest::newRow("SMBus, 400 kHz, 70 us to spare") << "smbus" << "400000" << "1590";
    QTest::newRow("SMBus, 3.4 MHz, no wait") << "smbus" << "3400000" << "0";
}

// A driver that waits too little or just enough after Clear Display (1.52
// ms) is judged as a real bus would judge it: from the gap that its own
// calls and the times between them give on a wire of that speed, which it
// measures itself, whatever the emulation's round trips cost. A run whose
// gap the machine's load brought close to 1.52 ms says nothing either way
// and is tried again.
void tst_VirtualProgram::waitAfterClearJudgedAsOnARealBus()
{
    QFETCH(QString, calls);
    QFETCH(QString, speed);
    QFETCH(QString, gap);
    constexpr qint64 CLEAR_DISPLAY_NS = 1520000, TOO_CLOSE_NS = 15000;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Result r;
        const QByteArray shown = headlessReport({"--bus-speed", speed}, {CLEAR_WAIT, calls, speed, gap}, &r);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        QVERIFY2(r.out.startsWith("gap "), r.out.constData());
        const qint64 measured = r.out.mid(4).trimmed().toLongLong();
        if (qAbs(measured - CLEAR_DISPLAY_NS) < TOO_CLOSE_NS)
            continue;
        QCOMPARE(shown, report("A", 0x01, true, measured < CLEAR_DISPLAY_NS ? 1 : 0));
        return;
    }
    QSKIP("the machine's load kept the gap within 15 us of 1.52 ms in five runs");
}

void tst_VirtualProgram::callsAnsweredAsTheKernelDoes_data()
{
    QTest::addColumn<QStringList>("steps");     // i2c-calls' steps on /dev/i2c-1
    QTest::addColumn<QByteArray>("results");
    QTest::newRow("write() of 2^40 bytes from 8 KB: 8192 go")
        << QStringList{"select:0x27", "write-huge"} << QByteArray("select 0\nwrite-huge 8192\n");
    QTest::newRow("read() of 2^40 bytes into 8 KB: 8192 come")
        << QStringList{"select:0x27", "read-huge"} << QByteArray("select 0\nread-huge 8192\n");
    QTest::newRow("write() from a bad pointer: nothing goes, the pins stay")
        << QStringList{"select:0x27", "write:08", "write-bad", "pins"}
        << QByteArray("select 0\nwrite 1\nwrite-bad EFAULT\npins 0x08\n");
    QTest::newRow("I2C_RDWR from a bad pointer: nothing goes, the pins stay")
        << QStringList{"select:0x27", "write:08", "rdwr-bad", "pins"}
        << QByteArray("select 0\nwrite 1\nrdwr-bad EFAULT\npins 0x08\n");
    QTest::newRow("SMBus write from a bad pointer: nothing goes, the pins stay")
        << QStringList{"select:0x27", "write:08", "smbus-bad", "pins"}
        << QByteArray("select 0\nwrite 1\nsmbus-bad EFAULT\npins 0x08\n");
    QTest::newRow("read() into a bad pointer: EFAULT")
        << QStringList{"select:0x27", "read-bad"} << QByteArray("select 0\nread-bad EFAULT\n");
    QTest::newRow("0-byte write() and read(), into a null pointer: the address alone")
        << QStringList{"select:0x27", "write-empty", "read-empty"}
        << QByteArray("select 0\nwrite-empty 0\nread-empty 0\n");
    QTest::newRow("0-byte write() and read() where nothing answers: ENXIO")
        << QStringList{"select:0x50", "write-empty", "read-empty"}
        << QByteArray("select 0\nwrite-empty ENXIO\nread-empty ENXIO\n");
    QTest::newRow("garbage on the display's socket for the preload: refused, the bus goes on")
        << QStringList{"preload-garbage", "select:0x27", "write:08", "pins"}
        << QByteArray("preload-garbage EPROTO\nselect 0\nwrite 1\npins 0x08\n");
}

// What the kernel's i2c-dev answers, from calls that umockdev alone would
// let crash the display, or turn into bytes that the program never sent.
// The display goes on, says nothing on the terminal, and reports.
void tst_VirtualProgram::callsAnsweredAsTheKernelDoes()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, results);
    Result r;
    const QByteArray shown = headlessReport({"--bus-speed", "3400000"}, QStringList{I2C_CALLS} + steps, &r);
    QCOMPARE(r.out, results);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(shown, report("", 0x00, false, 0));
}

void tst_VirtualProgram::forkedClientSharesItsDescriptor_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("row0");      // the characters it must hold, in any order
    QTest::addColumn<QString>("row1");      // a pattern
    QTest::newRow("parent and child writing at the same time") << "together" << "PPPPPPPPCCCCCCCC" << "^ {16}$";
    QTest::newRow("child killed while writing") << "child-killed" << "CCCCCCCCCCCCCCCC" << "^PARENT[C ]{10}$";
}

// Parent and child of a fork write through the descriptor they share, each
// to the address the file selected before the fork: every character whole,
// none lost, and the child's end, in a call or between calls, changes
// nothing for the parent.
void tst_VirtualProgram::forkedClientSharesItsDescriptor()
{
    QFETCH(QString, mode);
    QFETCH(QString, row0);
    QFETCH(QString, row1);
    Result r;
    const QByteArray shown = headlessReport({}, {SHARED_DESCRIPTOR, mode}, &r);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    const QStringList lines = QString::fromUtf8(shown).split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[0].startsWith("row0: "), qPrintable(lines[0]));
    QString chars = lines[0].mid(6), expected = row0;
    std::sort(chars.begin(), chars.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(chars, expected);
    QVERIFY2(QRegularExpression(row1).match(lines[1].mid(6)).hasMatch(), qPrintable(lines[1]));
    QCOMPARE(lines[3], QString("display: on"));
    QCOMPARE(lines[4], QString("busy-violations: 0"));
}

void tst_VirtualProgram::versionNamesTheRelease_data()
{
    // Each run would print "started" if it went on to the program.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{"--version"};
    QTest::newRow("after other options") << QStringList{"--line", "3", "--version"};
    QTest::newRow("with a program to run") << QStringList{"--version", "--", "sh", "-c", "echo started"};
}

void tst_VirtualProgram::versionNamesTheRelease()
{
    QFETCH(QStringList, arguments);
    Result r = runVirtual(arguments);
    QCOMPARE(r.out, QByteArray("lcd1602-virtual " PROJECT_VERSION "\n"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

void tst_VirtualProgram::logFileHasTheDecodedInstructions()
{
    QTemporaryDir dir;
    Result r = runVirtual({"--headless", "--log", dir.filePath("log"), "--", HELLO_WRITE});
    QCOMPARE(r.status, 0);
    QCOMPARE(logLines(dir.filePath("log")), (QStringList{
                        "Function set: 8-bit, 1 line, 5x8 dots (0x30)",
                        "Function set: 8-bit, 1 line, 5x8 dots (0x30)",
                        "Function set: 8-bit, 1 line, 5x8 dots (0x30)",
                        "Function set: 4-bit, 1 line, 5x8 dots (0x20)",
                        "Function set: 4-bit, 2 lines, 5x8 dots (0x28)",
                        "Display on, cursor off, blink off (0x0C)",
                        "Clear display (0x01)",
                        "Entry mode: increment, no shift (0x06)",
                        "Write 'H' (0x48) at 0x00",
                        "Write 'E' (0x45) at 0x01",
                        "Write 'L' (0x4C) at 0x02",
                        "Write 'L' (0x4C) at 0x03",
                        "Write 'O' (0x4F) at 0x04",
                    }));
}

void tst_VirtualProgram::descendantsStayOnTheVirtualBus_data()
{
    QTest::addColumn<QStringList>("how");
    QTest::newRow("background process of a program that has ended") << QStringList();
    QTest::newRow("daemon in a session of its own") << QStringList{"--daemon"};
}

// The program ends with 7 at once; what it left behind drives the display
// later, with the program gone: the display serves it to its end, and then
// ends with the program's status.
void tst_VirtualProgram::descendantsStayOnTheVirtualBus()
{
    QFETCH(QStringList, how);
    QTemporaryDir dir;
    const QString done = dir.filePath("done");
    Result r;
    const QByteArray shown =
        headlessReport({}, QStringList{ORPHAN_PROGRAM} + how + QStringList{"--sleep", "300", "--done", done, "7",
                                                                             HELLO_WRITE}, &r);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 7);
    QVERIFY(QFileInfo::exists(done));
    QCOMPARE(shown, report("HELLO", 0x05, true, 0));
}

void tst_VirtualProgram::terminationEndsTheWholeTree_data()
{
    QTest::addColumn<QStringList>("how");
    QTest::addColumn<int>("status");
    QTest::newRow("daemon that ends on SIGTERM") << QStringList{"--daemon"} << 7;
    QTest::newRow("daemon that ignores SIGTERM: SIGKILL after the grace")
        << QStringList{"--daemon", "--ignore-term"} << 7;
    QTest::newRow("program still running, its child ignoring SIGTERM")
        << QStringList{"--stay", "--ignore-term"} << 128 + SIGTERM;
}

// SIGTERM to the display while a process that the program left behind
// runs: that process is ended too, and the display ends with the program's
// status. The process reports its pid once the program has ended, so that
// the signal cannot reach the program itself in its exit (a sanitized
// build's leak check takes a while).
void tst_VirtualProgram::terminationEndsTheWholeTree()
{
    QFETCH(QStringList, how);
    QFETCH(int, status);
    QProcess p;
    p.start(VIRTUAL_PROGRAM, QStringList{"--headless", "--", ORPHAN_PROGRAM} + how + QStringList{"--sleep", "60000", "7"});
    QVERIFY(p.waitForReadyRead(30000));
    const pid_t left = pid_t(p.readLine().trimmed().toInt());
    QVERIFY(left > 0);
    QCOMPARE(kill(left, 0), 0);

    p.terminate();
    const bool finished = p.waitForFinished(30000);
    const bool gone = kill(left, 0) != 0 && errno == ESRCH;
    if (!gone)
        kill(left, SIGKILL);
    QVERIFY(finished);
    QVERIFY2(gone, "the process left behind is still running");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
}

void tst_VirtualProgram::preloadAddedUnlessAlreadyThere_data()
{
    QTest::addColumn<QString>("given");     // LD_PRELOAD of the display
    QTest::addColumn<QString>("seen");      // the program's
    // By name, found on LD_LIBRARY_PATH: its path may hold a blank.
    const QString decoy = QFileInfo(DECOY_PRELOAD).fileName();
    QTest::newRow("a library whose name holds umockdev-preload")
        << decoy << "libumockdev-preload.so.0:" + decoy;
    QTest::newRow("umockdev's preload library by name, after a space")
        << decoy + " libumockdev-preload.so.0" << decoy + " libumockdev-preload.so.0";
    QTest::newRow("umockdev's preload library by its path")
        << UMOCKDEV_PRELOAD ":" + decoy << UMOCKDEV_PRELOAD ":" + decoy;
}

// The program finds the virtual line whatever the display's LD_PRELOAD
// held: umockdev's library is added unless it is there itself, and the
// display's own goes first.
void tst_VirtualProgram::preloadAddedUnlessAlreadyThere()
{
    QFETCH(QString, given);
    QFETCH(QString, seen);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", QFileInfo(DECOY_PRELOAD).path());
    env.insert("LD_PRELOAD", given);
    Result r = run(VIRTUAL_PROGRAM, {"--headless", "--", "sh", "-c", "echo \"$LD_PRELOAD\"; cat /sys/class/i2c-dev/i2c-1/name"},
                   env);
    QCOMPARE(withPreloadPath(r.out), (PRELOAD_LIBRARY ":" + seen + "\nVirtual I2C adapter").toLocal8Bit());
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

void tst_VirtualProgram::reportOrLogThatFailsWhileRunning_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("status");
    const QByteArray full = "lcd1602-virtual: cannot write the %1 /dev/full: No space left on device\n";
    QTest::newRow("report on a full device") << "--report" << QStringList{HELLO_WRITE}
                                             << QByteArray(full).replace("%1", "report") << 1;
    QTest::newRow("log on a full device, said once") << "--log" << QStringList{HELLO_WRITE}
                                                     << QByteArray(full).replace("%1", "log") << 1;
    QTest::newRow("report on a full device, the program's failure kept")
        << "--report" << QStringList{"sh", "-c", "i2cset -y 1 0x27 0x08; exit 3"}
        << QByteArray(full).replace("%1", "report") << 3;
}

// A report or log that cannot be written is said, naming the file, and
// the display does not end with success.
void tst_VirtualProgram::reportOrLogThatFailsWhileRunning()
{
    QFETCH(QString, option);
    QFETCH(QStringList, command);
    QFETCH(QByteArray, message);
    QFETCH(int, status);
    Result r = runVirtual(QStringList{"--headless", option, "/dev/full", "--"} + command);
    QCOMPARE(r.err, message);
    QCOMPARE(r.status, status);
}

void tst_VirtualProgram::symbolicLinkIsNotFollowed_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("report: the link replaced by the report") << "--report" << true;
    QTest::newRow("log: refused before the program starts") << "--log" << false;
}

// A link at the path leaves the file it points to as it was.
void tst_VirtualProgram::symbolicLinkIsNotFollowed()
{
    QFETCH(QString, option);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString target = dir.filePath("target"), link = dir.filePath("link");
    QFile t(target);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("kept\n");
    t.close();
    QVERIFY(QFile::link(target, link));

    Result r = runVirtual({"--headless", option, link, "--", "sh", "-c", "echo ran"});
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll(), QByteArray("kept\n"));
    if (replaced) {
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.status, 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QFile f(link);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(leadingLines(f.readAll()), report("", 0x00, false, 0));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"link", "target"}));
    } else {
        QCOMPARE(r.err, QString("lcd1602-virtual: cannot write the log %1: it is a symbolic link, which is not "
                                "followed\n").arg(link).toLocal8Bit());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.status, 1);
        QVERIFY(QFileInfo(link).isSymLink());
    }
}

void tst_VirtualProgram::reportOnItsOwnOutput_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("standard output a pipe") << false;
    QTest::newRow("standard output a file") << true;
}

// --report /dev/stdout: the report follows the program's own output on the
// display's standard output, wherever that goes.
void tst_VirtualProgram::reportOnItsOwnOutput()
{
    QFETCH(bool, toFile);
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    const QString display = QString("'%1' --headless --report /dev/stdout -- sh -c 'echo ran'").arg(VIRTUAL_PROGRAM);
    Result r = run("sh", {"-c", toFile ? display + " > " + out : display});
    QCOMPARE(r.status, 0);
    QByteArray shown = r.out;
    if (toFile) {
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        shown = f.readAll();
    }
    QCOMPARE(leadingLines(shown), "ran\n" + report("", 0x00, false, 0));
    QVERIFY(QFileInfo(QStringLiteral("/dev/stdout")).isSymLink());
}

// A process of the program that outlives a display killed outright (no
// signal reaches it, so nothing ends the tree) keeps the testbed's name in
// UMOCKDEV_DIR after the testbed has gone. umockdev's preload would then
// open the real node; the display's own refuses, as for a line that is gone.
void tst_VirtualProgram::nodeOfAVanishedLineIsNotOpened()
{
    QTemporaryDir gone;
    const QString testbed = gone.path();
    QVERIFY(gone.remove());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("UMOCKDEV_DIR", testbed);
    // By name, as ctest gives it: the path may hold a blank.
    env.insert("LD_LIBRARY_PATH", QFileInfo(PRELOAD_LIBRARY).path());
    env.insert("LD_PRELOAD", QFileInfo(PRELOAD_LIBRARY).fileName() + ":libumockdev-preload.so.0");
    Result r = run(I2C_CALLS, {"select:0x27"}, env);
    QCOMPARE(r.err, QByteArray("i2c-calls: ") + QByteArray(strerror(ENODEV)) + "\n");
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.status, 1);
}

QTEST_GUILESS_MAIN(tst_VirtualProgram)
#include "tst_virtualprogram.moc"
