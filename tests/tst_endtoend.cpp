// SPDX-License-Identifier: MIT
// The built program as a user meets it: started on an X server as a child
// of this process, which holds the simulated bus (one line with a display
// module at 0x27 and another device at 0x20), and driven with real key
// presses and mouse clicks by the scripted user that scripts/screenshots
// shares.
#include "emulation.h"
#include "sim/bus.h"
#include "xdotooluser.h"

#include <QtTest>

namespace {

constexpr int LINE = 1;
constexpr int MODULE = 0x27;
constexpr int OTHER = 0x20;

// Why a window did not come: how the program ended or what its threads
// wait in, what it said, and the named windows that the X server has.
QByteArray whyNoWindow(QProcess &program)
{
    QByteArray why;
    if (program.waitForFinished(1000))
        why = QString("the program ended with status %1%2; ")
                  .arg(program.exitCode())
                  .arg(program.exitStatus() == QProcess::CrashExit ? " (a crash)" : "")
                  .toUtf8();
    why += "the program said: " + program.readAllStandardError();
    const QString threads = QString("/proc/%1/task").arg(program.processId());
    for (const QString &thread : QDir(threads).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile call(threads + "/" + thread + "/syscall");
        if (call.open(QIODevice::ReadOnly))
            why += "\nthread " + thread.toUtf8() + " in system call " + call.readAll().trimmed();
    }
    QProcess windows;
    windows.start("bash", {"-c", "for w in $(xdotool search --name .); do echo \"$w $(xdotool getwindowname $w)\"; done"});
    windows.waitForFinished(10000);
    return why + "\nnamed windows:\n" + windows.readAllStandardOutput();
}

}  // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void pickTypeAndExit();
};

void tst_EndToEnd::pickTypeAndExit()
{
    SKIP_UNDER_EMULATION();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run under tests/with-xvfb)");
    auto bus = sim::BusBuilder()
                   .line(LINE, "Simulated I2C adapter")
                   .display(LINE, MODULE)
                   .device(LINE, OTHER, 0xFF)
                   .build();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");       // a real window on the X server
    program.setProcessEnvironment(env);
    program.start(TYPING_PROGRAM, QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    // Selection dialog: the first bus line with the arrow key, Select, the
    // last device of the list (0x27) from the keyboard, Select again.
    const QString setup = user({"setup"});
    QVERIFY2(!setup.isEmpty(), whyNoWindow(program).constData());
    user({"first-line", setup});
    QTRY_VERIFY_WITH_TIMEOUT(bus->opens(LINE) == 1, 10000);
    QTest::qWait(300);
    user({"last-device", setup});
    user({"select", setup});

    // Typing window: two lines, then Exit.
    const QString typing = user({"typing"});
    QVERIFY2(!typing.isEmpty(), whyNoWindow(program).constData());
    user({"type", typing, "hello", "world"});
    QTRY_COMPARE_WITH_TIMEOUT(bus->display(LINE, MODULE).row(1), std::string("WORLD           "), 15000);
    user({"exit", typing});

    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());

    const sim::Lcd1602Module display = bus->display(LINE, MODULE);
    QCOMPARE(display.row(0), std::string("HELLO           "));
    QCOMPARE(display.row(1), std::string("WORLD           "));
    QCOMPARE(display.controller().cursorRow(), 1);
    QCOMPARE(display.controller().cursorColumn(), 5);
    QVERIFY(display.controller().blinkOn());
    QCOMPARE(display.controller().busyViolations(), 0);

    // The probe only reads; after it, only the confirmed device is written.
    bool written = false;
    for (const sim::Event &t : bus->journal()) {
        if (t.kind == sim::Event::Send) {
            QCOMPARE(t.address, MODULE);
            written = true;
        }
        if (t.kind == sim::Event::Receive)
            QVERIFY2(!written, "a read after the display was written");
    }
    QVERIFY(written);
    QVERIFY(bus->sent(LINE, OTHER).empty());
}

QTEST_GUILESS_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
