// SPDX-License-Identifier: MIT
// The virtual display's boundary, tried as a program on it could try it:
// its descriptors are files as the kernel keeps them, whatever it does with
// them; no limit and no bytes on a socket bring the display down; signal
// handlers may call; its timeline keeps the time it spent; and no way past
// the preload reaches a bus of the machine's own, while the ways that name
// the virtual line drive it.
#include "emulation.h"
#include "virtualrun.h"

#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray fileTricks(const QStringList &steps, Result *r, const QStringList &options = {})
{
    return headlessReport(options, QStringList{FILE_TRICKS} + steps, r);
}

// The row of the report, without its trailing blanks.
QString row0(const QByteArray &report)
{
    return QString::fromUtf8(report).section('\n', 0, 0).mid(6).trimmed();
}

int busyViolations(const QByteArray &report)
{
    const QRegularExpression count("busy-violations: (\\d+)");
    const QRegularExpressionMatch m = count.match(QString::fromUtf8(report));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

class tst_Boundary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileClosedBehindThePreloadKeepsItsBytes_data();
    void fileClosedBehindThePreloadKeepsItsBytes();
    void descriptorsAreFilesAsTheKernelKeepsThem_data();
    void descriptorsAreFilesAsTheKernelKeepsThem();
    void signalHandlerMayWrite();
    void noLimitBringsTheDisplayDown_data();
    void noLimitBringsTheDisplayDown();
    void bytesOnAnySocketLeaveItRunning();
    void timelineKeepsWhatTheProgramSpent_data();
    void timelineKeepsWhatTheProgramSpent();
    void callsTakeTheirTimeOnTheWire_data();
    void callsTakeTheirTimeOnTheWire();
    void programsPastThePreloadDriveTheLine_data();
    void programsPastThePreloadDriveTheLine();
    void callsPastThePreloadAreMadeOnce_data();
    void callsPastThePreloadAreMadeOnce();
    void noWayReachesTheMachinesBuses_data();
    void noWayReachesTheMachinesBuses();
    void isolationThatCannotBeHadIsSaid_data();
    void isolationThatCannotBeHadIsSaid();
};

void tst_Boundary::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_Boundary::fileClosedBehindThePreloadKeepsItsBytes_data()
{
    QTest::addColumn<QString>("close");
    QTest::newRow("close_range()") << "close-range-file";
    QTest::newRow("the close system call itself") << "close-raw-file";
}

// The descriptor of a file of the line closed where no library sees it:
// the file that gets its number next is a file, whose bytes go to it and
// never to the display.
void tst_Boundary::fileClosedBehindThePreloadKeepsItsBytes()
{
    QFETCH(QString, close);
    Result r;
    const QByteArray shown = fileTricks({"init", "char:A", close}, &r);
    QCOMPARE(r.out, ("init 0\nchar 0\n" + close + " 15\n").toUtf8());
    QCOMPARE(r.status, 0);
    QCOMPARE(row0(shown), QString("A"));
    QVERIFY2(shown.contains("address: 0x01\n"), shown.constData());
}

void tst_Boundary::descriptorsAreFilesAsTheKernelKeepsThem_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("out");
    const QString tricks = FILE_TRICKS;
    auto steps = [&](const QStringList &s) { return QStringList{tricks} + s; };
    QTest::newRow("dup(): the same file, its address selected")
        << steps({"dup", "write:08", "pins"}) << QByteArray("dup 0\nwrite 1\npins 0x08\n");
    QTest::newRow("dup2()") << steps({"dup2", "write:08", "pins"}) << QByteArray("dup2 0\nwrite 1\npins 0x08\n");
    QTest::newRow("dup3()") << steps({"dup3", "write:08", "pins"}) << QByteArray("dup3 0\nwrite 1\npins 0x08\n");
    QTest::newRow("fcntl(F_DUPFD_CLOEXEC)")
        << steps({"dupfd", "write:08", "pins"}) << QByteArray("dupfd 0\nwrite 1\npins 0x08\n");
    QTest::newRow("reopened through /proc/self/fd: a new file, with no address yet")
        << steps({"reopen", "write:08", "select", "write:0C", "pins"})
        << QByteArray("reopen 0\nwrite ENXIO\nselect 0\nwrite 1\npins 0x0c\n");
    QTest::newRow("opened in a descriptor of /dev")
        << steps({"openat-dev", "select", "write:08", "pins"})
        << QByteArray("openat-dev 0\nselect 0\nwrite 1\npins 0x08\n");
    QTest::newRow("inherited across exec()")
        << steps({"exec:write:0C,pins"}) << QByteArray("write 1\npins 0x0c\n");
    QTest::newRow("inherited through posix_spawn(), and still the parent's")
        << steps({"spawn:write:0C", "write:08", "pins"}) << QByteArray("write 1\nspawn 0\nwrite 1\npins 0x08\n");
    QTest::newRow("opened by the shell, exec 3<>/dev/i2c-1")
        << QStringList{"sh", "-c", "exec 3<>/dev/i2c-1; " + tricks + " --fd 3 select write:08 pins"}
        << QByteArray("select 0\nwrite 1\npins 0x08\n");
    QTest::newRow("a vfork() child closes its copy: the parent's stays")
        << steps({"vfork-close", "pins"}) << QByteArray("vfork-close 1\npins 0x00\n");
    QTest::newRow("a vfork() child writes: it leaves no descriptor in the parent")
        << steps({"vfork-write"}) << QByteArray("vfork-write 0\n");
    QTest::newRow("pwrite(): one message, as write(), the offset not looked at")
        << steps({"pwrite:0C", "pins"}) << QByteArray("pwrite 1\npins 0x0c\n");
    QTest::newRow("pwrite() at a negative offset: EINVAL")
        << steps({"pwrite-negative"}) << QByteArray("pwrite-negative EINVAL\n");
    QTest::newRow("writev(): a message per vector, the first going alone")
        << steps({"write:08", "writev-bad", "pins"}) << QByteArray("write 1\nwritev-bad 1\npins 0x0c\n");
    QTest::newRow("written on a read-only file, read on a write-only one: EBADF")
        << steps({"read-only", "write-only"}) << QByteArray("read-only EBADF\nwrite-only EBADF\n");
    QTest::newRow("two hundred files at once") << steps({"hold:200"}) << QByteArray("hold 200\n");
    QTest::newRow("a node named /dev//i2c-1: a bad pointer is EFAULT, as on /dev/i2c-1")
        << QStringList{I2C_CALLS, "--node=/dev//i2c-1", "select:0x27", "write:08", "write-bad", "pins"}
        << QByteArray("select 0\nwrite 1\nwrite-bad EFAULT\npins 0x08\n");
}

// A program's descriptors of /dev/i2c-1 behave as the kernel's i2c-dev
// files do, however it makes, shares, hands on or closes them.
void tst_Boundary::descriptorsAreFilesAsTheKernelKeepsThem()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, out);
    Result r;
    headlessReport({}, command, &r);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

// A signal handler that writes to the file while the program writes to it
// itself: each of its calls and the program's answered, none lost.
void tst_Boundary::signalHandlerMayWrite()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        Result r;
        const QByteArray shown = fileTricks({"handler-write", "pins"}, &r);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, QByteArray("handler-write 0\npins 0x08\n"));
        QCOMPARE(r.status, 0);
        QVERIFY2(shown.startsWith("row0:"), shown.constData());
    }
}

void tst_Boundary::noLimitBringsTheDisplayDown_data()
{
    QTest::addColumn<QString>("limit");     // the shell's ulimit before the display
    QTest::addColumn<QString>("holders");   // programs holding files at once, and how many each
    QTest::addColumn<bool>("refused");      // some of them get EMFILE
    QTest::newRow("11 programs of 50 files, the display at Debian's 1024 descriptors")
        << "-n 1024" << "11 50" << false;
    QTest::newRow("more files than the display has descriptors: refused, and it goes on")
        << "-n 256" << "3 150" << true;
    QTest::newRow("500 files, the user at 400 processes and threads") << "-u 400" << "1 500" << false;
}

// Programs that open more files than the display could serve, or a user
// at the end of their processes: a file too many is refused with EMFILE,
// and the display serves the others and whatever comes after.
void tst_Boundary::noLimitBringsTheDisplayDown()
{
    QFETCH(QString, limit);
    QFETCH(QString, holders);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString report = dir.filePath("report");
    // Root has no limit of processes: the display runs as nobody then, from
    // copies in the test's folder, since the build tree may lie where nobody
    // may go (a checkout in root's own home).
    const bool asNobody = limit.startsWith("-u") && geteuid() == 0;
    QString virtualProgram = VIRTUAL_PROGRAM;
    QString tricks = FILE_TRICKS;
    if (asNobody) {
        virtualProgram = dir.filePath(QFileInfo(virtualProgram).fileName());
        tricks = dir.filePath(QFileInfo(tricks).fileName());
        QVERIFY(QFile::copy(VIRTUAL_PROGRAM, virtualProgram));
        QVERIFY(QFile::copy(FILE_TRICKS, tricks));
        QVERIFY(QFile::copy(PRELOAD_LIBRARY, dir.filePath(QFileInfo(PRELOAD_LIBRARY).fileName())));
    }
    const int count = holders.section(' ', 0, 0).toInt();
    const QString hold = QString("%1 hold:%2 sleep:300000").arg(tricks, holders.section(' ', 1, 1));
    const QString program = QString("for i in $(seq %1); do %2 & done; wait; %3 write:08 pins")
                                .arg(count)
                                .arg(hold, tricks);
    QString display = QString("ulimit %1 && exec '%2' --headless --report '%3' -- sh -c '%4'")
                          .arg(limit, virtualProgram, report, program);
    QStringList command{"bash", "-c", display};
    if (asNobody)
        command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef __SANITIZE_ADDRESS__
    // The leak check at the display's end opens /proc/PID/task, which a
    // display still at its descriptor limit cannot.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
#endif
    Result r = run(command.takeFirst(), command, env);
    if (isolationMissing(r.err))
        r.err.clear();
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter("sleep 0").size(), count);
    QCOMPARE(lines.size(), 2 * count + 2);
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"write 1", "pins 0x08"}));
    const QString full = "hold " + holders.section(' ', 1, 1);
    // Refused as the kernel refuses a file or a call for want of descriptors.
    const QString refusal = "hold \\d+ (EMFILE|EAGAIN)";
    QCOMPARE(lines.filter(QRegularExpression("^" + refusal + "$")).isEmpty(), !refused);
    QCOMPARE(lines.filter(QRegularExpression("^(" + full + "|" + refusal + ")$")).size(), count);
    QFile f(report);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("row0:"));
}

// Bytes that no client sends, on every socket of the testbed a program
// could reach (the node's own; umockdev's is gone), and calls with times
// no program has: the display goes on serving.
void tst_Boundary::bytesOnAnySocketLeaveItRunning()
{
    Result r;
    headlessReport({}, {I2C_CALLS, "all-sockets", "forged-times", "preload-garbage", "select:0x27", "write:08", "pins"},
                   &r);
    QCOMPARE(r.out, QByteArray("all-sockets 1\nforged-times ENXIO\npreload-garbage EPROTO\nselect 0\nwrite 1\n"
                               "pins 0x08\n"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

void tst_Boundary::timelineKeepsWhatTheProgramSpent_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::newRow("idle") << QStringList{"write:08"};
    QTest::newRow("a 10 ms signal handler at the end of the call before") << QStringList{"slow-handler"};
}

// A child, forked early, clears the display; its parent writes a character
// 3 ms after that child ended, well after Clear Display's 1.52 ms. Each
// process has its own timeline: whatever the parent did after its own last
// call (a slow signal handler there) is its own time, and its character is
// never laid before the Clear had ended. A run where the machine's load
// held up one of the parent's calls by more than a millisecond (its
// timeline then lies that far behind the child's, which the parent's pipe
// woke) says nothing either way and is tried again.
void tst_Boundary::timelineKeepsWhatTheProgramSpent()
{
    QFETCH(QStringList, before);
    int judged = 0;
    for (int attempt = 0; attempt < 25 && judged < 5; ++attempt) {
        Result r;
        QTemporaryDir dir;
        const QString log = dir.filePath("log");
        const QByteArray shown = fileTricks(QStringList{"init", "child"} + before
                                                + QStringList{"child-clears", "sleep:3000", "char:X", "late:1650"},
                                            &r, {"--log", log});
        QCOMPARE(r.status, 0);
        QCOMPARE(row0(shown), QString("X"));
        if (r.out.endsWith("late 1\n"))
            continue;
        QFile timed(log);
        QVERIFY2(busyViolations(shown) == 0,
                 (timed.open(QIODevice::ReadOnly) ? timed.readAll() : QByteArray("<no log>")).constData());
        ++judged;
    }
    if (judged == 0)
        QSKIP("the machine's load held up a call in every run");
}

void tst_Boundary::callsTakeTheirTimeOnTheWire_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QStringList>("before");
    QTest::newRow("100 kHz") << "100000" << QStringList();
    QTest::newRow("400 kHz") << "400000" << QStringList();
    QTest::newRow("100 kHz, after the display was stalled for 100 ms")
        << "100000" << QStringList{"timed-writes:100000", "stall"};
}

// A program that times its own calls sees a bus that could be: no call
// returns sooner than its own bits would take on the wire after it was
// made, also where the display lost time before and the program's
// timeline lies behind.
void tst_Boundary::callsTakeTheirTimeOnTheWire()
{
    QFETCH(QString, speed);
    QFETCH(QStringList, before);
    Result r;
    fileTricks(before + QStringList{"timed-writes:" + speed}, &r, {"--bus-speed", speed});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.endsWith("timed-writes 0\n"), r.out.constData());
}

void tst_Boundary::programsPastThePreloadDriveTheLine_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("a statically linked C program") << QStringList{HELLO_STATIC};
    if (QFileInfo(HELLO_GO).isExecutable())
        QTest::newRow("a Go program, without cgo") << QStringList{HELLO_GO};
    QTest::newRow("a child started with env -i") << QStringList{"env", "-i", HELLO_WRITE};
}

// The programs that the preload cannot reach (static ones, those that
// make their system calls themselves, those that dropped LD_PRELOAD) drive
// the virtual line just the same.
void tst_Boundary::programsPastThePreloadDriveTheLine()
{
    QFETCH(QStringList, command);
    Result r;
    const QByteArray shown = headlessReport({}, command, &r);
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display answer programs past the preload");
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(shown, report("HELLO", 0x05, true, 0));
}

void tst_Boundary::callsPastThePreloadAreMadeOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("with the preload") << FILE_TRICKS;
    QTest::newRow("statically linked, past the preload") << FILE_TRICKS_STATIC;
}

// A program whose threads a signal interrupts all the time (as Go's
// runtime does): each call that the display took reaches the module once,
// however often a signal came while it was on the wire. Forty characters
// fill row 0, and the address counter goes on to row 1's first cell.
void tst_Boundary::callsPastThePreloadAreMadeOnce()
{
    QFETCH(QString, program);
    Result r;
    const QByteArray shown = headlessReport({}, {program, "init", "storm:40"}, &r);
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display answer programs past the preload");
    QCOMPARE(r.out, QByteArray("init 0\nstorm 0\n"));
    QCOMPARE(row0(shown), QString("ABCDEFGHIJKLMNOP"));
    QVERIFY2(shown.contains("address: 0x40\n"), shown.constData());
}

void tst_Boundary::noWayReachesTheMachinesBuses_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("out");
    const QStringList ways{"symlink", "double-slash", "dot-dot", "fortified", "raw", "nested", "alias", "line"};
    const QByteArray refused = "symlink ENOENT\ndouble-slash ENOENT\ndot-dot ENOENT\nfortified ENOENT\nraw ENOENT\n"
                               "nested ENOENT\nalias wrote 4\nline wrote 4\n";
    QTest::newRow("a program with the preload") << QStringList{ESCAPE} + ways << refused;
    QTest::newRow("a statically linked program") << QStringList{ESCAPE_STATIC} + ways << refused;
    QTest::newRow("a child started with env -i") << QStringList{"env", "-i", ESCAPE} + ways << refused;
    QTest::newRow("a setuid program") << QStringList{"<setuid>"} + ways << refused;
    QTest::newRow("i2cset, which tries /dev/i2c/1 first")
        << QStringList{"sh", "-c", QString("i2cset -y 1 0x27 0x0c && %1 pins").arg(FILE_TRICKS)}
        << QByteArray("pins 0x0c\n");
}

// On a machine with buses of its own (stand-in files at /dev/i2c-1,
// /dev/i2c-5 and /dev/i2c/1, with /dev/lcd a link to i2c-1), no way a
// program takes to them reaches them: the other line is no node on the
// virtual line, and the virtual line's name is the virtual line.
void tst_Boundary::noWayReachesTheMachinesBuses()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, out);
    QTemporaryDir nodes;
    for (const char *name : {"i2c-1", "i2c-5", "i2c.1"}) {
        QFile f(nodes.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (command.first() == "<setuid>") {
        command[0] = nodes.filePath("escape");
        QVERIFY(QFile::copy(ESCAPE, command[0]));
        if (geteuid() == 0)
            QCOMPARE(chown(QFile::encodeName(command[0]).constData(), 65534, 65534), 0);
        QCOMPARE(chmod(QFile::encodeName(command[0]).constData(), 04755), 0);
    }
    Result r = run(STAND_IN_NODES, QStringList{nodes.path(), VIRTUAL_PROGRAM, "--headless", "--"} + command);
    if (r.status == 3)
        QSKIP(qPrintable("no namespace for the stand-in nodes: " + r.err));
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display keep its programs off the machine's buses");
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    for (const char *name : {"i2c-1", "i2c-5", "i2c.1"})
        QCOMPARE(QFileInfo(nodes.filePath(name)).size(), 0);
}

void tst_Boundary::isolationThatCannotBeHadIsSaid_data()
{
    QTest::addColumn<QStringList>("denied");        // deny-namespaces' options
    QTest::addColumn<QString>("isolation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    const QByteArray visible = "lcd1602-virtual: the machine's own I2C nodes stay visible to the program"
                               " (cannot make ";
    QTest::newRow("no namespaces: said, and the program runs") << QStringList() << "auto" << 0 << visible;
    QTest::newRow("no namespaces, isolation required: an error") << QStringList() << "required" << 1 << visible;
    QTest::newRow("no namespaces and no seccomp: both said in one line")
        << QStringList{"--no-seccomp"} << "auto" << 0 << visible;
    QTest::newRow("isolation off: nothing said") << QStringList{"--no-seccomp"} << "off" << 0 << QByteArray();
}

// Where the system allows no namespace (or no seccomp filter), the display
// says so in one line and goes on; with --isolation required it refuses to
// run the program; with --isolation off it does not try.
void tst_Boundary::isolationThatCannotBeHadIsSaid()
{
    QFETCH(QStringList, denied);
    QFETCH(QString, isolation);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    Result r = run(DENY_NAMESPACES, denied + QStringList{VIRTUAL_PROGRAM, "--headless", "--isolation", isolation, "--",
                                                         "echo", "ran"});
    QCOMPARE(r.status, status);
    QCOMPARE(r.out, QByteArray(status == 0 ? "ran\n" : ""));
    QCOMPARE(r.err.left(err.size()), err);
    QCOMPARE(r.err.count('\n'), err.isEmpty() ? 0 : 1);
    QCOMPARE(r.err.contains("do not reach the virtual line"), denied.contains("--no-seccomp") && isolation != "off");
}

QTEST_GUILESS_MAIN(tst_Boundary)
#include "tst_boundary.moc"
