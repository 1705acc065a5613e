// SPDX-License-Identifier: MIT
// The display-server check that both programs make before Qt would abort:
// which server it tries and what it finds, against stand-in servers that
// only listen, and the one line and exit status of each built program when
// there is none to reach.
#include "displayserver.h"
#include "emulation.h"
#include "programrun.h"

#include <QtTest>

#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <unistd.h>

// Calls displayserver::check inside the test process and also starts the built programs, comparing
// the outcome of both with tables of expected words. initTestCase finds an X display number n that
// it can listen on while n + 1 stays silent, and the data functions, which QtTest runs after it,
// build their live and stale names from that pair. Each test clears the display variables before
// it sets its row's own, so neither the caller's session nor an earlier row leaks in. The
// declaration here lets a Status be stored in a table column and fetched again.
Q_DECLARE_METATYPE(displayserver::Status)

namespace {

const char *const VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"};

// A socket that listens and never answers, as a display server's does
// until a client speaks: a Unix socket at `path` ('@' first: abstract) or
// a TCP port on the loopback address.
class Listener
{
public:
    // The path is copied whole, so it has to fit in sun_path, 108 bytes on Linux. A bind that
    // fails, as on a name already in use, only leaves `listening` false, and the caller has to
    // test that.
    explicit Listener(const QByteArray &path)
    {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path.constData(), size_t(path.size()));
        if (path.startsWith('@'))
            a.sun_path[0] = '\0';
        // An abstract name is told by its length, not by a closing NUL, so the length counts just
        // the bytes in use. "@/tmp/.X11-unix/X150" has 20 bytes, which after the 2 bytes of
        // sun_family gives 22; sizeof a would bind a different name, padded with NULs.
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
        // Once listen succeeds the kernel completes a client's connect by itself, so a client
        // finds the server there though nothing calls accept. Connections not accepted stay in the
        // queue, whose length is the 4 given here.
        listening = bind(fd, reinterpret_cast<sockaddr *>(&a), length) == 0 && listen(fd, 4) == 0;
    }
    explicit Listener(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd, 4) == 0;
    }
    // Closing frees an abstract name or a port, but the file of a socket bound to a path stays
    // behind, so whoever made it has to remove it.
    ~Listener() { close(fd); }

    // The connection that a client has made, or -1 if none came.
    int accepted()
    {
        // The wait ends after 5 seconds, so a client that never connects fails the test instead of
        // hanging it in accept. The caller owns the descriptor returned and closes it.
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, 5000) == 1 ? accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
    // A copy would close the same descriptor a second time.
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    bool listening = false;

private:
    int fd = -1;
};

// Whether the client at the other end of `connection` still holds it.
bool heldOpen(int connection)
{
    pollfd p = {connection, POLLIN, 0};
    char byte;
    // With nothing to read and no hang-up, poll gives 0 and the connection is open. Otherwise recv
    // tells the cases apart: 0 bytes is the end of the stream, so the client has closed, while
    // waiting data means it is still there. MSG_PEEK leaves that data in place.
    return poll(&p, 1, 0) == 0 || recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

// Whether anything listens at the X display number n, locally or on TCP.
bool xAnswers(int n)
{
    auto answers = [](int family, const sockaddr *a, socklen_t length) {
        const int fd = socket(family, SOCK_STREAM, 0);
        const bool connected = connect(fd, a, length) == 0;
        close(fd);
        return connected;
    };
    const QByteArray path = QString("/tmp/.X11-unix/X%1").arg(n).toLocal8Bit();
    sockaddr_un u = {};
    u.sun_family = AF_UNIX;
    // The name starts at the second byte, and the first stays the NUL from the initialiser, which
    // marks the name as abstract. For n = 150 the length is 2 + 1 + 19 = 22, the same address that
    // Listener binds for the '@' form.
    memcpy(u.sun_path + 1, path.constData(), size_t(path.size()));
    const socklen_t abstractLength = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
    sockaddr_un file = {};
    file.sun_family = AF_UNIX;
    memcpy(file.sun_path, path.constData(), size_t(path.size()));
    sockaddr_in tcp = {};
    tcp.sin_family = AF_INET;
    // X display n is served on TCP port 6000 + n, so display 150 is port 6150.
    tcp.sin_port = htons(uint16_t(6000 + n));
    tcp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return answers(AF_UNIX, reinterpret_cast<sockaddr *>(&u), abstractLength)
           || answers(AF_UNIX, reinterpret_cast<sockaddr *>(&file), sizeof file)
           || answers(AF_INET, reinterpret_cast<sockaddr *>(&tcp), sizeof tcp);
}

// A built program, with the display variables unset but those given.
Result runWith(const QString &program, const QStringList &arguments, const QStringList &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : VARIABLES)
        env.remove(name);
    // The name ends at the first '=' and the rest is the value, so a value may itself hold '='.
    // "DISPLAY=" gives a variable that is set but empty.
    for (const QString &setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    return run(program, arguments, env);
}

}  // namespace

class tst_DisplayServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverTried_data();
    void serverTried();
    void connectionHeldUntilLetGo_data();
    void connectionHeldUntilLetGo();
    void programsSayWhatToDo_data();
    void programsSayWhatToDo();

private:
    QTemporaryDir runtime;      // XDG_RUNTIME_DIR with a Wayland socket
    // A stand-in X server, locally and on TCP, at display number X_NUMBER;
    // nothing answers at X_NUMBER + 1.
    int X_NUMBER = 0;
    // Both stay open until the test object goes, which keeps the number taken through every test.
    std::unique_ptr<Listener> local;
    std::unique_ptr<Listener> remote;
};

void tst_DisplayServer::initTestCase()
{
    QVERIFY(runtime.isValid());
    // Numbers are tried in pairs, 150 with 151, then 152 with 153, up to 898 with 899, since the
    // stale names need the second of a pair to be silent. X_NUMBER is 0 until a pair fits, and
    // that also ends the loop.
    for (int n = 150; n < 900 && !X_NUMBER; n += 2) {
        if (xAnswers(n) || xAnswers(n + 1))
            continue;
        local = std::make_unique<Listener>(QString("@/tmp/.X11-unix/X%1").arg(n).toLocal8Bit());
        remote = std::make_unique<Listener>(6000 + n);
        // A number that nothing answers at can still refuse a bind, so it counts only when both
        // sockets listen. Otherwise the next pass replaces them.
        if (local->listening && remote->listening)
            X_NUMBER = n;
    }
    QVERIFY2(X_NUMBER, "no free X display number for a stand-in server");
}

void tst_DisplayServer::serverTried_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("platform");      // the -platform option
    QTest::addColumn<QString>("display");       // the -display option
    QTest::addColumn<displayserver::Status>("status");
    QTest::addColumn<QString>("problem");

    using S = displayserver::Status;
    const QString x = QString(":%1").arg(X_NUMBER);
    // With X_NUMBER 150, x is ":150" and stale is ":151".
    const QString stale = QString(":%1").arg(X_NUMBER + 1);
    const QString wayland = "XDG_RUNTIME_DIR=" + runtime.path();
    const QString none;

    QTest::newRow("local X server") << QStringList{"DISPLAY=" + x} << none << none << S::Reachable << "";
    QTest::newRow("local X server with a screen number") << QStringList{"DISPLAY=" + x + ".0"} << none << none
                                                        << S::Reachable << "";
    QTest::newRow("local X server named unix:N") << QStringList{"DISPLAY=unix" + x} << none << none << S::Reachable
                                                 << "";
    // The reason in brackets is the one a missing socket file gives. A TCP port with no listener
    // gives "Connection refused" instead, as the ended ssh session below expects.
    QTest::newRow("stale DISPLAY")
        << QStringList{"DISPLAY=" + stale} << none << none << S::Unreachable
        << "cannot reach the X server that DISPLAY names, '" + stale + "' (No such file or directory)";
    QTest::newRow("X server over ssh -X, on a TCP port")
        << QStringList{QString("DISPLAY=localhost:%1.0").arg(X_NUMBER)} << none << none << S::Reachable << "";
    QTest::newRow("ssh -X session that has ended")
        << QStringList{QString("DISPLAY=localhost:%1.0").arg(X_NUMBER + 1)} << none << none << S::Unreachable
        << QString("cannot reach the X server that DISPLAY names, 'localhost:%1.0' (Connection refused)")
               .arg(X_NUMBER + 1);
    // The live server is in DISPLAY and the stale one in the option, so Unreachable proves which
    // of them was tried.
    QTest::newRow("-display wins over DISPLAY") << QStringList{"DISPLAY=" + x} << none << stale << S::Unreachable
                                                << "cannot reach the X server that -display names, '" + stale
                                                       + "' (No such file or directory)";
    QTest::newRow("Wayland compositor") << QStringList{wayland, "WAYLAND_DISPLAY=wayland-7"} << none << none
                                        << S::Reachable << "";
    QTest::newRow("Wayland compositor gone")
        << QStringList{wayland, "WAYLAND_DISPLAY=wayland-8"} << none << none << S::Unreachable
        << "cannot reach the Wayland compositor that WAYLAND_DISPLAY names, 'wayland-8' (No such file or directory)";
    // The compositor is live here, so falling back to it after the stale X server would give
    // Reachable and fail the row. The next row keeps this environment and changes only the
    // platform.
    QTest::newRow("X first where both are set") << QStringList{"DISPLAY=" + stale, wayland, "WAYLAND_DISPLAY=wayland-7"}
                                                << none << none << S::Unreachable
                                                << "cannot reach the X server that DISPLAY names, '" + stale
                                                       + "' (No such file or directory)";
    QTest::newRow("Wayland platform asked for") << QStringList{"DISPLAY=" + stale, wayland, "WAYLAND_DISPLAY=wayland-7"}
                                                << "wayland" << none << S::Reachable << "";
    QTest::newRow("xcb platform without DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb"} << none << none << S::NoneNamed
                                                  << "";
    // Reachable also covers a platform that needs no server at all.
    QTest::newRow("offscreen platform needs no server") << QStringList{"QT_QPA_PLATFORM=offscreen"} << none << none
                                                        << S::Reachable << "";
    QTest::newRow("-platform offscreen over a stale DISPLAY") << QStringList{"DISPLAY=" + stale} << "offscreen" << none
                                                              << S::Reachable << "";
    QTest::newRow("nothing named") << QStringList() << none << none << S::NoneNamed << "";
    QTest::newRow("empty DISPLAY is none") << QStringList{"DISPLAY="} << none << none << S::NoneNamed << "";
}

void tst_DisplayServer::serverTried()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(displayserver::Status, status);
    QFETCH(QString, problem);

    // Made afresh for each row, and needed only by those that name wayland-7; nothing makes
    // wayland-8.
    const Listener compositor(runtime.filePath("wayland-7").toLocal8Bit());
    QVERIFY(compositor.listening);

    // check runs in this process, so the process's own environment has to change, not a copy as in
    // runWith.
    for (const char *name : VARIABLES)
        qunsetenv(name);
    for (const QString &setting : environment)
        qputenv(qPrintable(setting.section('=', 0, 0)), setting.section('=', 1).toLocal8Bit());
    const displayserver::Verdict verdict = displayserver::check(platform.toStdString(), display.toStdString());
    // Removed before the comparisons, because a failed QCOMPARE returns at once, and a file left
    // behind would make the next row's bind fail.
    QFile::remove(runtime.filePath("wayland-7"));

    QCOMPARE(verdict.status, status);
    QCOMPARE(QString::fromStdString(verdict.problem), problem);
}

void tst_DisplayServer::connectionHeldUntilLetGo_data()
{
    QTest::addColumn<QByteArray>("socket");         // where the stand-in server listens
    QTest::addColumn<QStringList>("environment");

    // X_NUMBER itself is already bound by `local`, so a second listener there would fail. The one
    // made at this number goes when the test returns, which leaves the number silent again for the
    // stale rows that follow.
    const QString number = QString::number(X_NUMBER + 1);      // nothing listens there but in this test
    QTest::newRow("X server") << ("@/tmp/.X11-unix/X" + number).toLatin1() << QStringList{"DISPLAY=:" + number};
    QTest::newRow("Wayland compositor")
        << runtime.filePath("wayland-9").toLocal8Bit()
        << QStringList{"XDG_RUNTIME_DIR=" + runtime.path(), "WAYLAND_DISPLAY=wayland-9"};
}

// The connection that finds a server there stays open while the verdict
// lives, and closes once the program lets go of it: an X server that its
// last client leaves resets, and drops a client that connects meanwhile,
// as Qt's does right after the check.
void tst_DisplayServer::connectionHeldUntilLetGo()
{
    QFETCH(QByteArray, socket);
    QFETCH(QStringList, environment);

    // A new listener has an empty queue, so the connection accepted below is the one that check
    // made.
    Listener server(socket);
    QVERIFY(server.listening);
    for (const char *name : VARIABLES)
        qunsetenv(name);
    for (const QString &setting : environment)
        qputenv(qPrintable(setting.section('=', 0, 0)), setting.section('=', 1).toLocal8Bit());
    displayserver::Verdict verdict = displayserver::check();
    QCOMPARE(verdict.status, displayserver::Status::Reachable);

    const int connection = server.accepted();
    QVERIFY(connection >= 0);
    // Tested before the reset as well, so that a connection dropped as soon as check returned
    // cannot pass for one let go on request.
    QVERIFY(heldOpen(connection));
    verdict.connection.reset();
    QVERIFY(!heldOpen(connection));
    close(connection);
    if (!socket.startsWith('@'))
        QFile::remove(QString::fromLocal8Bit(socket));
}

void tst_DisplayServer::programsSayWhatToDo_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    const QString stale = QString(":%1").arg(X_NUMBER + 1);
    // Ends in ": " because each program adds its own advice there, and the rows compare the whole
    // line.
    const QByteArray unreachable = "cannot reach the X server that DISPLAY names, '" + stale.toLatin1()
                                   + "' (No such file or directory): ";

    QTest::newRow("the tool with a stale DISPLAY")
        << TYPING_PROGRAM << QStringList() << QStringList{"DISPLAY=" + stale}
        << "lcd1602-typing: " + unreachable + "windows need a desktop session, on the Pi's desktop or over ssh -X\n"
        << 1;
    QTest::newRow("the tool with a stale DISPLAY, -platform xcb")
        << TYPING_PROGRAM << QStringList{"-platform", "xcb"} << QStringList{"DISPLAY=" + stale}
        << "lcd1602-typing: " + unreachable + "windows need a desktop session, on the Pi's desktop or over ssh -X\n"
        << 1;
    QTest::newRow("the virtual display without a display server")
        << VIRTUAL_PROGRAM << QStringList() << QStringList()
        << QByteArray("lcd1602-virtual: no display server to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                      "is set): give --headless to run without a window\n")
        << 1;
    QTest::newRow("the virtual display with a stale DISPLAY")
        << VIRTUAL_PROGRAM << QStringList() << QStringList{"DISPLAY=" + stale}
        << "lcd1602-virtual: " + unreachable + "give --headless to run without a window\n" << 1;
    // The stale DISPLAY would give status 1 if it were looked at, so status 0 with no output shows
    // that --headless skips the check.
    QTest::newRow("the virtual display headless needs none")
        << VIRTUAL_PROGRAM << QStringList{"--headless", "--", "true"} << QStringList{"DISPLAY=" + stale}
        << QByteArray() << 0;
}

void tst_DisplayServer::programsSayWhatToDo()
{
    // Stands here and not in initTestCase because only this test starts the built programs; the
    // others call check directly.
    SKIP_UNDER_EMULATION();
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, err);
    QFETCH(int, status);

    const Result r = runWith(program, arguments, environment);
    QCOMPARE(r.err, err);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.status, status);
}

// Gives the test a QCoreApplication, so it needs no display server to start.
QTEST_GUILESS_MAIN(tst_DisplayServer)
#include "tst_displayserver.moc"
