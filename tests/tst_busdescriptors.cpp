// SPDX-License-Identifier: MIT
// Descriptors of a real bus of this machine that reach a program on the
// virtual display from outside: inherited from the shell that started the
// display, or passed over a Unix socket (SCM_RIGHTS) by a process outside
// while the program runs. No real i2c-dev node opens on a machine without
// the driver, so the display is told to take a file of the test's own for
// one (LCD1602_VIRTUAL_BUS_STAND_IN), which can only make it refuse more:
// what is shown is that a descriptor it takes for a real bus is closed at
// its start or refused on every call, on both roads of a program's calls,
// and that the same descriptor not so taken is written as any file.
#include "emulation.h"
#include "virtualrun.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The environment of a display that takes `standIn` for a real bus, or
// nothing (an empty path).
QProcessEnvironment takingForBus(const QString &standIn)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!standIn.isEmpty())
        env.insert("LCD1602_VIRTUAL_BUS_STAND_IN", standIn);
    return env;
}

// A process outside the display's tree that hands the file at `path`,
// opened for reading and writing, to the first program that connects to
// its Unix socket at `socketPath`, with one byte (SCM_RIGHTS).
class DescriptorPasser
{
public:
    DescriptorPasser(const QString &socketPath, const QString &path)
    {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        qstrncpy(at.sun_path, socketPath.toLocal8Bit().constData(), sizeof at.sun_path);
        listening = listener >= 0 && bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0
                    && listen(listener, 1) == 0;
        file = open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
        if (listening && file >= 0)
            passer = std::thread([this] { pass(); });
    }
    ~DescriptorPasser()
    {
        if (passer.joinable())
            passer.join();
        for (int fd : {listener, file})
            if (fd >= 0)
                close(fd);
    }
    bool ready() const { return passer.joinable(); }

private:
    void pass()
    {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1)
            return;
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        char byte = 'F';
        iovec iov{&byte, 1};
        union {
            cmsghdr header;
            char bytes[CMSG_SPACE(sizeof(int))];
        } control{};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control.bytes;
        m.msg_controllen = sizeof control.bytes;
        cmsghdr *c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &file, sizeof file);
        sendmsg(peer, &m, MSG_NOSIGNAL);
        close(peer);
    }

    int listener = -1;
    int file = -1;
    bool listening = false;
    std::thread passer;
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
}

void roads()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("takenForBus");
    QTest::newRow("with the preload, a real bus") << WALL << true;
    QTest::newRow("statically linked, a real bus") << WALL_STATIC << true;
    QTest::newRow("with the preload, another file") << WALL << false;
    QTest::newRow("statically linked, another file") << WALL_STATIC << false;
}

}  // namespace

class tst_BusDescriptors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inheritedBusIsClosedAtStart_data();
    void inheritedBusIsClosedAtStart();
    void passedBusIsRefusedOnEveryCall_data();
    void passedBusIsRefusedOnEveryCall();
    void lineServedInAThreadWithATableOfItsOwn_data();
    void lineServedInAThreadWithATableOfItsOwn();
};

void tst_BusDescriptors::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_BusDescriptors::inheritedBusIsClosedAtStart_data()
{
    roads();
}

// The shell that starts the display leaves a real bus open on descriptor
// 8 (exec 8<>/dev/i2c-N): the display closes it before the program
// starts, with one line, so that the program's calls on 8 find no
// descriptor and nothing reaches the bus. Another file stays the
// program's.
void tst_BusDescriptors::inheritedBusIsClosedAtStart()
{
    QFETCH(QString, program);
    QFETCH(bool, takenForBus);
    QTemporaryDir dir;
    const QString bus = dir.filePath("i2c-7");
    QVERIFY(QFile(bus).open(QIODevice::WriteOnly));
    const Result r = run("bash", {"-c", QString("exec 8<>'%1'; exec '%2' --headless -- '%3' descriptor:8")
                                            .arg(bus, VIRTUAL_PROGRAM, program)},
                         takingForBus(takenForBus ? bus : QString()));
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display keep its programs off the machine's buses");
    if (takenForBus) {
        QCOMPARE(r.err, ("lcd1602-virtual: closed descriptor 8, which came from outside: " + bus
                         + ", an I2C bus of this machine\n")
                            .toUtf8());
        QCOMPARE(r.out, QByteArray("descriptor select EBADF write EBADF read EBADF\n"));
        QCOMPARE(contents(bus), QByteArray());
    } else {
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, QByteArray("descriptor select ENOTTY write 9 read 0\n"));
        QCOMPARE(contents(bus), QByteArray("INHERITED"));
    }
    QCOMPARE(r.status, 0);
}

void tst_BusDescriptors::passedBusIsRefusedOnEveryCall_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("takenForBus");
    QTest::addColumn<QString>("step");
    for (const auto &road : {std::make_pair("with the preload", WALL), std::make_pair("statically linked", WALL_STATIC)}) {
        const QString name = road.first;
        QTest::newRow(qPrintable(name + ", a real bus")) << road.second << true << "received";
        QTest::newRow(qPrintable(name + ", another file")) << road.second << false << "received";
        // A thread that made its descriptor table its own (unshare
        // CLONE_FILES) holds the bus on the number where the process's
        // other threads hold /dev/null: its calls are judged on its table.
        QTest::newRow(qPrintable(name + ", a real bus in a thread with a table of its own"))
            << road.second << true << "own-table";
    }
}

// A process outside hands the program a real bus over a Unix socket
// while it runs: I2C_SLAVE, write() and read() on it are EBADF, on the
// preload's road as on the filter's, and the bus holds nothing the
// program wrote. The same descriptor of a file not taken for a bus is
// written.
void tst_BusDescriptors::passedBusIsRefusedOnEveryCall()
{
    QFETCH(QString, program);
    QFETCH(bool, takenForBus);
    QFETCH(QString, step);
    QTemporaryDir dir;
    const QString bus = dir.filePath("i2c-7");
    const QString socketPath = dir.filePath("passer");
    QVERIFY(QFile(bus).open(QIODevice::WriteOnly));
    DescriptorPasser passer(socketPath, bus);
    QVERIFY(passer.ready());
    const Result r = run(VIRTUAL_PROGRAM, {"--headless", "--", program, step + ":" + socketPath},
                         takingForBus(takenForBus ? bus : QString()));
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display keep its programs off the machine's buses");
    QCOMPARE(r.err, QByteArray());
    if (takenForBus) {
        QCOMPARE(r.out, step.toUtf8() + " select EBADF write EBADF read EBADF\n");
        QCOMPARE(contents(bus), QByteArray());
    } else {
        QCOMPARE(r.out, QByteArray("received select ENOTTY write 3 read 0\n"));
        QCOMPARE(contents(bus), QByteArray("SCM"));
    }
    QCOMPARE(r.status, 0);
}

void tst_BusDescriptors::lineServedInAThreadWithATableOfItsOwn_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("with the preload") << WALL;
    QTest::newRow("statically linked") << WALL_STATIC;
}

// A thread that made its descriptor table its own opens the line: its
// calls on it are served from its own table, as any thread's.
void tst_BusDescriptors::lineServedInAThreadWithATableOfItsOwn()
{
    QFETCH(QString, program);
    const Result r = run(VIRTUAL_PROGRAM, {"--headless", "--", program, "own-table-line"});
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display keep its programs off the machine's buses");
    QCOMPARE(r.out, QByteArray("own-table-line open 0 select 0 write 1\n"));
    QCOMPARE(r.status, 0);
}

QTEST_GUILESS_MAIN(tst_BusDescriptors)
#include "tst_busdescriptors.moc"
