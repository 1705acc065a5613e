// SPDX-License-Identifier: MIT
// scripts/run as a user runs it from the checkout, with every package
// installed and the programs already built (stand-ins for dpkg-query and
// cmake note every call): the virtual module where the range given to the
// tool has a backpack as sold, found by the tool on an X server; and,
// without a display server, the one line that says what works instead,
// before anything is installed or built.
#include "emulation.h"
#include "virtualrun.h"
#include "xdotooluser.h"

#include <QtTest>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const char *const DISPLAY_VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// A checkout whose build-run/ holds the built programs, and stand-ins on
// PATH that note each call in `calls`.
struct Checkout {
    QTemporaryDir dir;
    QString build = dir.filePath("build-run");
    QString bin = dir.filePath("bin");
    QString calls = dir.filePath("calls");

    Checkout()
    {
        QDir().mkpath(build);
        QDir().mkpath(bin);
        QFile::link(VIRTUAL_PROGRAM, build + "/lcd1602-virtual");
        QFile::link(TYPING_PROGRAM, build + "/lcd1602-typing");
        QFile::link(CHECK_PROGRAM, build + "/lcd1602-check");
        standIn("dpkg-query", "echo 'install ok installed'");
        standIn("cmake", "exit 0");
        standIn("apt-get", "exit 1");
        standIn("sudo", "exit 1");
    }

    void standIn(const QString &name, const QString &body)
    {
        QFile f(bin + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(QString("#!/bin/sh\necho \"%1 $*\" >>'%2'\n%3\n").arg(name, calls, body).toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    QByteArray called() const
    {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // scripts/run started with `arguments`; `display` false: no display
    // server named at all.
    void start(QProcess &p, const QStringList &arguments, bool display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (display) {
            env.insert("QT_QPA_PLATFORM", "xcb");   // the tool's windows on the X server
        } else {
            for (const char *name : DISPLAY_VARIABLES)
                env.remove(name);
        }
        env.insert("PATH", bin + ":" + env.value("PATH"));
        env.insert("BUILD_DIR", build);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SOURCE_DIR "/scripts/run"), arguments);
    }
};

}  // namespace

class tst_RunScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void moduleWhereTheRangeHasABackpack_data();
    void moduleWhereTheRangeHasABackpack();
    void withoutDisplaySaysWhatWorks_data();
    void withoutDisplaySaysWhatWorks();
    void headlessCommandNeedsNoDisplay();
};

void tst_RunScript::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_RunScript::moduleWhereTheRangeHasABackpack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    const QByteArray start = "Starting lcd1602-typing on the virtual display (lcd1602-virtual) with its module at ";
    const QByteArray end = ": no real I2C adapter is used.\n";
    QTest::newRow("a PCF8574A's range, --virtual after it")
        << QStringList{"--addresses", "0x38-0x3f", "--virtual"}
        << start + "0x3F, a backpack's usual address in 0x38-0x3f" + end;
    QTest::newRow("one address, as i2cdetect shows it") << QStringList{"--virtual", "--addresses", "0x3f"}
                                                         << start + "0x3F, a backpack's usual address in 0x3f" + end;
    QTest::newRow("a PCF8574's range, with '=', in decimal") << QStringList{"--virtual", "--addresses=32-39"}
                                                              << start + "0x27, a backpack's usual address in 32-39" + end;
}

// The tool, told the range, finds the module there and brings it up: RDY
// in the middle of row 0 on the report of the headless virtual display.
void tst_RunScript::moduleWhereTheRangeHasABackpack()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run under tests/with-xvfb)");
    Checkout checkout;
    const QString reportFile = checkout.dir.filePath("report");
    QProcess p;
    checkout.start(p, arguments + QStringList{"--headless", "--report", reportFile}, true);
    QVERIFY(p.waitForStarted());

    QVERIFY(pickTheLastDeviceThenExit());

    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), said);
    QFile f(reportFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(leadingLines(f.readAll()), report("      RDY", 0x09, true, 0));
}

void tst_RunScript::withoutDisplaySaysWhatWorks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("the tool on whatever the machine has") << QStringList();
    QTest::newRow("the tool on the virtual display") << QStringList{"--virtual", "--addresses", "0x38-0x3f"};
    QTest::newRow("the tool on a headless virtual display") << QStringList{"--virtual", "--headless"};
}

// One line on standard error naming what needs no display, status 1, and
// nothing installed or built.
void tst_RunScript::withoutDisplaySaysWhatWorks()
{
    QFETCH(QStringList, arguments);
    Checkout checkout;
    QProcess p;
    checkout.start(p, arguments, false);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("scripts/run: no display server for the tool's windows "
                            "(neither DISPLAY nor WAYLAND_DISPLAY is set): "),
             err.constData());
    for (const char *works : {"lcd1602-check tests a real module",
                              "scripts/run --virtual --headless --report /dev/stdout -- lcd1602-check", "ssh -X"})
        QVERIFY2(err.contains(works), err.constData());
    QCOMPARE(checkout.called(), QByteArray());
}

// What the line offers works without a display: the check on the virtual
// module, its verdict and the display's report.
void tst_RunScript::headlessCommandNeedsNoDisplay()
{
    Checkout checkout;
    QProcess p;
    checkout.start(p, {"--virtual", "--headless", "--report", "/dev/stdout", "--", "lcd1602-check"}, false);
    QVERIFY(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(out.contains("\nVerdict: the LCD1602 at 0x27 on /dev/i2c-1: works in the common wiring"), out.constData());
    QVERIFY2(out.contains("\nbusy-violations: 0\n"), out.constData());
    QVERIFY(checkout.called().contains("cmake --build"));
}

QTEST_GUILESS_MAIN(tst_RunScript)
#include "tst_runscript.moc"
