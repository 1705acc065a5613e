// SPDX-License-Identifier: MIT
// Every form of display server a user can be given, each run against both
// built programs on an X server of the test's own: a screen that server
// lacks, a malformed DISPLAY, one that is no name at all, the server's
// socket path, and a Wayland socket that is no compositor's. Each gives
// one line saying what is wrong and exit status 1, never Qt's abort.
#include "emulation.h"
#include "programrun.h"

#include <QtTest>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char *const VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"};

// A socket in `dir` that takes connections and never speaks, as a Wayland
// compositor's would look to a client that only connects.
class SilentSocket
{
public:
    SilentSocket(const QString &dir, const QByteArray &name)
    {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(dir) + "/" + name;
        memcpy(a.sun_path, path.constData(), size_t(path.size()));
        listening = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd, 4) == 0;
    }
    ~SilentSocket() { close(fd); }
    SilentSocket(const SilentSocket &) = delete;
    SilentSocket &operator=(const SilentSocket &) = delete;

    bool listening = false;

private:
    int fd = -1;
};

}  // namespace

class tst_DisplayForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneLineAndStatusOne_data();
    void oneLineAndStatusOne();
    void theLiveServerStillOpensWindows();
};

void tst_DisplayForms::initTestCase()
{
    SKIP_UNDER_EMULATION();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run under tests/with-xvfb)");
}

void tst_DisplayForms::oneLineAndStatusOne_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("environment");   // NAME=VALUE; {RUNTIME} stands for a runtime directory
    QTest::addColumn<QString>("said");              // the line after "PROGRAM: "; {QT} Qt's own words

    // The live server's number, as the X server that the test runs on has it.
    const QString live = qEnvironmentVariable("DISPLAY");
    const QString number = live.mid(live.lastIndexOf(':') + 1).section('.', 0, 0);
    const QString tool = "windows need a desktop session, on the Pi's desktop or over ssh -X";
    const QString virt = "give --headless to run without a window";
    const QString noName = "X clients take [HOST]:NUMBER[.SCREEN] (':0' for the first local server)";
    const QString wayland = "cannot open windows on the Wayland compositor that WAYLAND_DISPLAY names, "
                            "'wayland-stand-in' (Qt: ";

    for (const auto &[program, advice] : {std::pair{QString(TYPING_PROGRAM), tool}, std::pair{QString(VIRTUAL_PROGRAM), virt}}) {
        const QString name = QFileInfo(program).fileName();
        QTest::newRow(qPrintable(name + ": a screen the server lacks"))
            << program << QStringList{"DISPLAY=:" + number + ".7"}
            << "cannot open windows on the X server that DISPLAY names, ':" + number + ".7' (Qt: could not connect to "
                   "display :" + number + ".7): " + advice;
        QTest::newRow(qPrintable(name + ": a malformed number"))
            << program << QStringList{"DISPLAY=:" + number + "x"}
            << "DISPLAY is ':" + number + "x', which names no X server: " + noName + ": " + advice;
        QTest::newRow(qPrintable(name + ": a screen that is no number"))
            << program << QStringList{"DISPLAY=:" + number + ".a"}
            << "DISPLAY is ':" + number + ".a', which names no X server: " + noName + ": " + advice;
        QTest::newRow(qPrintable(name + ": no name at all"))
            << program << QStringList{"DISPLAY=garbage"}
            << "DISPLAY is 'garbage', which names no X server: " + noName + ": " + advice;
        QTest::newRow(qPrintable(name + ": the server's socket path"))
            << program << QStringList{"DISPLAY=/tmp/.X11-unix/X" + number}
            << "DISPLAY names a socket, '/tmp/.X11-unix/X" + number + "', where X clients take the server's number, ':"
                   + number + "': " + advice;
        QTest::newRow(qPrintable(name + ": another path"))
            << program << QStringList{"DISPLAY=/no/such/socket"}
            << "DISPLAY names a path, '/no/such/socket', where X clients take [HOST]:NUMBER[.SCREEN] (':0' for the "
               "first local server): " + advice;
        QTest::newRow(qPrintable(name + ": a Wayland socket that is no compositor's"))
            << program << QStringList{"WAYLAND_DISPLAY=wayland-stand-in", "XDG_RUNTIME_DIR={RUNTIME}"}
            << wayland + "{QT}): " + advice;
        QTest::newRow(qPrintable(name + ": the same, with the Wayland platform asked for"))
            << program
            << QStringList{"WAYLAND_DISPLAY=wayland-stand-in", "XDG_RUNTIME_DIR={RUNTIME}", "QT_QPA_PLATFORM=wayland"}
            << wayland + "{QT}): " + advice;
    }
}

void tst_DisplayForms::oneLineAndStatusOne()
{
    QFETCH(QString, program);
    QFETCH(QStringList, environment);
    QFETCH(QString, said);
    QTemporaryDir runtime;
    SilentSocket compositor(runtime.path(), "wayland-stand-in");
    QVERIFY(compositor.listening);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : VARIABLES)
        env.remove(name);
    for (QString setting : environment) {
        setting.replace("{RUNTIME}", runtime.path());
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    }
    // The virtual display runs a program that needs no window, should it
    // get as far as running one.
    const QStringList arguments = program == VIRTUAL_PROGRAM ? QStringList{"--", "true"} : QStringList();
    const Result r = run(program, arguments, env);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QByteArray());
    // Qt's words for a Wayland socket depend on the platform plugins that
    // the machine has; the line around them does not.
    const QString line = QFileInfo(program).fileName() + ": " + said + "\n";
    const QString err = QString::fromUtf8(r.err);
    if (line.contains("{QT}")) {
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith(line.section("{QT}", 0, 0)) && err.endsWith(line.section("{QT}", 1)), qPrintable(err));
        QVERIFY2(err.size() > line.size() - 4, qPrintable(err));
    } else {
        QCOMPARE(err, line);
    }
}

// The guard that turns Qt's abort into a line lets a good start through.
void tst_DisplayForms::theLiveServerStillOpensWindows()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    const Result r = run(VIRTUAL_PROGRAM, {"--", "true"}, env);
    QCOMPARE(r.status, 0);
    QVERIFY2(!r.err.contains("cannot open windows"), r.err.constData());
}

QTEST_GUILESS_MAIN(tst_DisplayForms)
#include "tst_displayforms.moc"
