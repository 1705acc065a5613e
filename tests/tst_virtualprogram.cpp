// SPDX-License-Identifier: MIT
// lcd1602-virtual as a user runs it: its command line, the program it
// starts on the virtual bus line and the exit status it ends with.
#include <QtTest>

namespace {

struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString &program, const QStringList &arguments,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Result r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Result runVirtual(const QStringList &arguments)
{
    return run(QStringLiteral(VIRTUAL_PROGRAM), arguments);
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
    void typingToolIsFoundBesideOrAbove_data();
    void typingToolIsFoundBesideOrAbove();
    void missingChildProgram_data();
    void missingChildProgram();
    void missingTypingToolNamesWhereItLooked();
    void terminationEndsTheChildFirst();
    void badCommandLine_data();
    void badCommandLine();
    void helpListsTheOptions();
};

void tst_VirtualProgram::initTestCase()
{
#ifdef TEST_EMULATOR
    QSKIP("runs under user emulation (" TEST_EMULATOR "): the programs it starts are built for "
          "the emulated architecture as well, and the kernel cannot run them as children");
#endif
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
    QCOMPARE(r.out, QByteArray("libumockdev-preload.so.0\n"));
    QCOMPARE(r.status, 0);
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
        << QByteArray("lcd1602-virtual: '/etc/passwd' is not an executable program\n") << 127;
    QTest::newRow("executable file that the system cannot run")
        << QStringList{"--", "NOT_RUNNABLE"}
        << QByteArray("lcd1602-virtual: cannot start NOT_RUNNABLE: execve: Exec format error\n") << 126;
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
        << QByteArray("bad address '0x80' for --address: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("address that is no number")
        << QStringList{"--device=twenty", "--", "true"}
        << QByteArray("bad address 'twenty' for --device: give a 7-bit address, 0x00 to 0x7F");
    QTest::newRow("negative line")
        << QStringList{"--line", "-1", "--", "true"} << QByteArray("bad bus line number '-1': give 0 or more");
    QTest::newRow("device on the display's address")
        << QStringList{"--device", "0x27", "--", "true"} << QByteArray("address 0x27 is given to more than one device");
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
    for (const char *option : {"--address ADDR", "--line N", "--device ADDR", "-h, --help"})
        QVERIFY2(r.out.contains(option), option);
    QCOMPARE(r.err, QByteArray());
}

QTEST_GUILESS_MAIN(tst_VirtualProgram)
#include "tst_virtualprogram.moc"
