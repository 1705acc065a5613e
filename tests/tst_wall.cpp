// SPDX-License-Identifier: MIT
// The wall between a program on the virtual display and the machine's own
// buses, tried as an adversary would: on a machine with i2c-dev nodes of
// its own (stand-ins of minors that no adapter has, whose open fails with
// ENXIO where one is reached, while the display's refusal is ENOENT), by
// ways that a look at the path alone would miss, with the preload and
// past it; descriptors from outside; a file system that never answers;
// a display out of descriptors; a program of another architecture.
#include "emulation.h"
#include "virtualrun.h"

#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// Runs the display headless with `command` on a machine whose buses are
// stand-ins; `shell` runs before the display in the same shell.
Result onStandIns(QStringList command, bool devices, const QString &shell = QString())
{
    QTemporaryDir nodes;
    command.replaceInStrings("<nodes>", nodes.path());
    for (const char *name : {"i2c-1", "i2c-5", "i2c.1"}) {
        QFile f(nodes.filePath(name));
        f.open(QIODevice::WriteOnly);
    }
    QStringList quoted;
    for (const QString &word : command)
        quoted << "'" + word + "'";
    const QString script = shell + "exec '" + VIRTUAL_PROGRAM + "' --headless -- " + quoted.join(' ');
    QStringList arguments{nodes.path(), "sh", "-c", script};
    if (devices)
        arguments.prepend("--devices");
    Result r = run(STAND_IN_NODES, arguments);
    for (const char *name : {"i2c-1", "i2c-5", "i2c.1"})
        if (QFileInfo(nodes.filePath(name)).size() != 0)
            r.out += QByteArray("stand-in ") + name + " written\n";
    return r;
}

// The rows of a test run on both roads of a program's calls: the preload's
// and the filter's.
void bothRoads()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("with the preload") << WALL;
    QTest::newRow("statically linked") << WALL_STATIC;
}

// Copies of `files` in `dir`, which nobody may read and run, for a run as
// nobody (the build tree may lie where nobody may go): their paths, the
// preload beside the display as it looks for it.
QStringList copiesForNobody(const QTemporaryDir &dir, const QStringList &files)
{
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    QStringList copies;
    for (const QString &file : files + QStringList{PRELOAD_LIBRARY}) {
        copies << dir.filePath(QFileInfo(file).fileName());
        QFile::copy(file, copies.last());
    }
    copies.removeLast();
    return copies;
}

}  // namespace

class tst_Wall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void realNodesStayOutOfReach_data();
    void realNodesStayOutOfReach();
    void descriptorsFromOutsideAreClosed_data();
    void descriptorsFromOutsideAreClosed();
    void fileSystemThatNeverAnswersHoldsOnlyItsOpen();
    void noWriteSucceedsWithoutDescriptors_data();
    void noWriteSucceedsWithoutDescriptors();
    void programOfAnotherArchitectureIsEnded();
    void requestsOfNoBusAreAnsweredAlike_data();
    void requestsOfNoBusAreAnsweredAlike();
    void limitThatRefusesTheDisplayIsOneLine_data();
    void limitThatRefusesTheDisplayIsOneLine();
    void killedDisplayLeavesNothing();
    void inheritedBusIsClosed();
    void missingLayerIsSaid_data();
    void missingLayerIsSaid();
    void processesMountStaysInside();
};

void tst_Wall::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_Wall::realNodesStayOutOfReach_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("out");
    const QList<QPair<QString, QString>> programs{{"with the preload", WALL}, {"statically linked", WALL_STATIC}};
    for (const auto &program : programs) {
        auto row = [&](const char *name, const QStringList &steps, const char *out) {
            QTest::newRow(qPrintable(program.first + ": " + name)) << program.second << steps << QByteArray(out);
        };
        row("a path of 4090 bytes, through the root of a process outside", {"outside:dev/i2c-5"},
            "outside ENOENT\n");
        row("a path of 4090 bytes in the display's /dev", {"padded:/dev/i2c-5"}, "padded ENOENT\n");
        row("openat2() resolved in a root of outside", {"in-root:dev/i2c-5"}, "in-root ENOENT\n");
        row("chroot() to a root of outside, an absolute link", {"chroot:dev/i2c-5"}, "chroot ENOENT\n");
        row("file handles", {"handle:/dev/null"}, "name_to_handle_at EOPNOTSUPP\nopen_by_handle_at EPERM\n");
        row("a node made in /tmp", {"mknod"}, "mknod EPERM\n");
        row("io_uring, unavailable", {"io-uring"}, "io-uring ENOSYS\n");
        row("the virtual line's own name still drives it", {"open:/dev/i2c-1"}, "open wrote 4\n");
        row("a link changed between the display's look and the kernel's", {"flip:<nodes>/i2c-6"},
            "flip reached 0\n");
    }
}

// Root on a machine with i2c-dev nodes (stand-ins that fail ENXIO once
// reached): none of the ways reaches one, each is refused as a node that
// is not there, or as the system call that the display does not offer.
void tst_Wall::realNodesStayOutOfReach()
{
    QFETCH(QString, program);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, out);
    if (geteuid() != 0)
        QSKIP("stand-in i2c-dev devices are made by root");
    const Result r = onStandIns(QStringList{program} + steps, true);
    if (r.status == 3)
        QSKIP(qPrintable("no namespace for the stand-in nodes: " + r.err));
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display keep its programs off the machine's buses");
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

void tst_Wall::descriptorsFromOutsideAreClosed_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("asUser");
    QTest::newRow("root, with the preload") << WALL << false;
    QTest::newRow("root, statically linked") << WALL_STATIC << false;
    QTest::newRow("a user, with the preload") << WALL << true;
    QTest::newRow("a user, statically linked") << WALL_STATIC << true;
}

// A descriptor of the machine's /dev that the shell left open for the
// display: closed at its start, with one line saying so, so that the
// program's openat() on it finds no descriptor.
void tst_Wall::descriptorsFromOutsideAreClosed()
{
    QFETCH(QString, program);
    QFETCH(bool, asUser);
    const QStringList command{program, "openat:7:i2c-5"};
    Result r;
    if (asUser) {
        if (geteuid() != 0)
            QSKIP("the test becomes a user from root");
        // Copies where nobody may go, beside the preload as the display
        // looks for it.
        QTemporaryDir dir;
        const QStringList copies = copiesForNobody(dir, {VIRTUAL_PROGRAM, program, STAND_IN_NODES});
        QTemporaryDir nodes;
        QVERIFY(QFile::setPermissions(nodes.path(), QFileDevice::Permissions(0x7777)));
        for (const char *name : {"i2c-1", "i2c-5", "i2c.1"}) {
            QFile f(nodes.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.setPermissions(QFileDevice::Permissions(0x6666)));
        }
        const QString script = QString("exec 7</dev; exec '%1' --headless -- '%2' openat:7:i2c-5").arg(copies[0], copies[1]);
        r = run("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", copies[2], nodes.path(), "sh", "-c",
                            script});
        for (const char *name : {"i2c-1", "i2c-5", "i2c.1"})
            QCOMPARE(QFileInfo(nodes.filePath(name)).size(), 0);
    } else {
        if (geteuid() != 0)
            QSKIP("stand-in i2c-dev devices are made by root");
        r = onStandIns(command, true, "exec 7</dev; ");
    }
    if (r.status == 3)
        QSKIP(qPrintable("no namespace for the stand-in nodes: " + r.err));
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display keep its programs off the machine's buses");
    QCOMPARE(r.err, QByteArray("lcd1602-virtual: closed descriptor 7, which came from outside: /dev, a directory of this "
                               "machine's devices\n"));
    QCOMPARE(r.out, QByteArray("openat EBADF\n"));
    QCOMPARE(r.status, 0);
}

// A file system in the program's tree that never answers (its server
// never reads its requests): the open of a path in it gets ENOENT once the
// display's lookup has waited its bound, and the program's other calls on
// the line are served meanwhile.
void tst_Wall::fileSystemThatNeverAnswersHoldsOnlyItsOpen()
{
    if (geteuid() != 0)
        QSKIP("the program mounts its file system as root");
    if (!QFileInfo::exists("/dev/fuse"))
        QSKIP("no /dev/fuse on this machine");
    QTemporaryDir dir;
    Result r;
    headlessReport({}, {WALL_STATIC, "fuse:" + dir.path()}, &r);
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display answer programs past the preload");
    if (r.out.startsWith("fuse-mount"))
        QSKIP(qPrintable("the program could not mount its file system: " + r.out));
    QCOMPARE(r.out, QByteArray("fuse ENOENT\nline wrote 1\n"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

void tst_Wall::noWriteSucceedsWithoutDescriptors_data()
{
    bothRoads();
}

// Twenty programs of five files each at an address where nothing
// answers, the display at 64 descriptors: every write is ENXIO, or refused
// for want of descriptors (the file EMFILE, the call EAGAIN); none reports
// a byte that reached no module.
void tst_Wall::noWriteSucceedsWithoutDescriptors()
{
    QFETCH(QString, program);
    QTemporaryDir dir;
    const QString report = dir.filePath("report");
    const QString script = QString("ulimit -n 64 && exec '%1' --headless --report '%2' -- '%3' processes:20 "
                                   "select-write:5:0x30")
                               .arg(VIRTUAL_PROGRAM, report, program);
    Result r = run("bash", {"-c", script});
    if (isolationMissing(r.err))
        r.err.clear();
    QCOMPARE(r.status, 0);
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 20);
    const QRegularExpression allowed("^(open-EMFILE|select-EAGAIN|write-ENXIO|write-EAGAIN)$");
    int writes = 0;
    for (const QString &line : lines) {
        const QStringList results = line.split(' ');
        QCOMPARE(results.first(), QString("select-write"));
        QCOMPARE(results.size(), 6);
        for (const QString &result : results.mid(1)) {
            QVERIFY2(allowed.match(result).hasMatch(), qPrintable(line));
            writes += result == "write-ENXIO";
        }
    }
    QVERIFY2(writes > 0, qPrintable(r.out));
}

// A statically linked 32-bit program on a 64-bit display: its system
// calls are another table, which the display does not follow. It is
// ended at its first call, and one line says why.
void tst_Wall::programOfAnotherArchitectureIsEnded()
{
    if (!QFileInfo(WALL_32).isExecutable())
        QSKIP("no 32-bit program is built for this machine");
    Result r;
    headlessReport({}, {WALL_32}, &r);
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display answer programs past the preload");
    QCOMPARE(r.out, QByteArray());
    const QRegularExpression said("^lcd1602-virtual: wall-32 \\(process \\d+\\) makes 32-bit x86 system calls, which "
                                  "the display cannot follow: it is ended\n$");
    QVERIFY2(said.match(QString::fromUtf8(r.err)).hasMatch(), r.err.constData());
    QCOMPARE(r.status, 128 + 9);
}

void tst_Wall::requestsOfNoBusAreAnsweredAlike_data()
{
    bothRoads();
}

// What i2c-dev answers itself, on both roads alike: a request it does not
// know (FIONREAD, which a socket would answer, and a made-up one) is
// ENOTTY; a request with bits set above its 32 is the request those give
// (I2C_SLAVE); a positioned write before the start is EINVAL, one with a flag
// other than RWF_HIPRI EOPNOTSUPP; the file's own request (FIONBIO) is the
// kernel's; a file opened write-only is not read (EBADF).
void tst_Wall::requestsOfNoBusAreAnsweredAlike()
{
    QFETCH(QString, program);
    Result r;
    headlessReport({}, {program, "line-requests"}, &r);
    if (isolationMissing(r.err))
        QSKIP("this system does not let the display answer programs past the preload");
    QCOMPARE(r.out, QByteArray("fionread ENOTTY\nunknown-ioctl ENOTTY\nselect-high-bits 0\npwrite-negative EINVAL\npwritev-negative "
                               "EINVAL\npwritev2-nowait EOPNOTSUPP\nfionbio 0\nread-write-only EBADF\n"));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
}

void tst_Wall::limitThatRefusesTheDisplayIsOneLine_data()
{
    QTest::addColumn<QString>("limit");     // the shell's ulimit before the display
    QTest::addColumn<bool>("asUser");       // root has no limit of processes
    QTest::newRow("one process for the user") << "-u 1" << true;
    QTest::newRow("two processes and threads for the user") << "-u 2" << true;
    QTest::newRow("100 MB of memory") << "-v 100000" << false;
}

// Limits of processes, threads or memory that leave the display too
// little to run: one line saying what it could not do, and status 1,
// never an abort.
void tst_Wall::limitThatRefusesTheDisplayIsOneLine()
{
    QFETCH(QString, limit);
    QFETCH(bool, asUser);
#ifdef __SANITIZE_ADDRESS__
    if (limit.startsWith("-v"))
        QSKIP("AddressSanitizer's shadow memory alone is far beyond the limit: the display cannot even be loaded");
#endif
    QTemporaryDir dir;
    QString display = VIRTUAL_PROGRAM;
    QStringList command{"bash", "-c"};
    if (asUser) {
        if (geteuid() != 0)
            QSKIP("the test becomes a user from root");
        display = copiesForNobody(dir, {VIRTUAL_PROGRAM}).first();
        command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    }
    command << QString("ulimit %1 && exec '%2' --headless -- true").arg(limit, display);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef __SANITIZE_ADDRESS__
    if (limit.startsWith("-v"))
        QSKIP("a sanitized build, whose shadow memory alone passes the limit");
    // The leak check at the end needs a thread of its own, which the limit
    // refuses.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
#endif
    const Result r = run(command.takeFirst(), command, env);
    const QRegularExpression said("^lcd1602-virtual: (cannot start a (process|thread) \\(the limit of processes or of "
                                  "memory is reached\\)|cannot set up the virtual bus: .*)\n$");
    QVERIFY2(said.match(QString::fromUtf8(r.err)).hasMatch(), r.err.constData());
    QCOMPARE(r.status, 1);
}

// The display killed while its program runs: the program is ended, and
// nothing of the display's own is left in the temporary directory.
void tst_Wall::killedDisplayLeavesNothing()
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", dir.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(VIRTUAL_PROGRAM, {"--headless", "--", "sh", "-c", "echo ready; exec sleep 600"});
    QVERIFY(p.waitForReadyRead(30000));
    QCOMPARE(p.readLine(), QByteArray("ready\n"));
    QVERIFY(!QDir(dir.path()).isEmpty());
    kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(30000));
    const bool isolated = !p.readAllStandardError().contains("the program sees the machine's other processes");
    if (!isolated)
        QSKIP("this system gives the display no namespace of processes, whose end ends it in order");
    QVERIFY2(QTest::qWaitFor([&] { return QDir(dir.path()).isEmpty(); }, 30000),
             qPrintable(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
}

// A real bus of this machine, opened by the shell that starts the display
// (exec 8<>/dev/i2c-N): closed at the display's start, with one line, so
// that nothing the program writes on descriptor 8 reaches it. Only where
// this machine has an i2c-dev node that opens.
void tst_Wall::inheritedBusIsClosed()
{
    QString bus;
    for (const QFileInfo &node : QDir("/dev").entryInfoList({"i2c-*"}, QDir::System)) {
        QFile f(node.filePath());
        if (f.open(QIODevice::ReadWrite)) {
            bus = node.filePath();
            break;
        }
    }
    if (bus.isEmpty())
        QSKIP("this machine has no i2c-dev node that opens");
    const Result r = run("bash", {"-c", QString("exec 8<>'%1'; exec '%2' --headless -- sh -c 'echo MARK >&8'")
                                            .arg(bus, VIRTUAL_PROGRAM)});
    QCOMPARE(r.err.left(r.err.indexOf('\n') + 1),
             ("lcd1602-virtual: closed descriptor 8, which came from outside: " + bus + ", an I2C bus of this machine\n")
                 .toUtf8());
    QVERIFY2(r.err.contains("Bad file descriptor"), r.err.constData());
}

void tst_Wall::missingLayerIsSaid_data()
{
    QTest::addColumn<QString>("isolation");
    QTest::addColumn<int>("status");
    QTest::newRow("auto: said, and the program runs") << "auto" << 0;
    QTest::newRow("required: an error") << "required" << 1;
}

// A system that allows every layer of the wall but a PID namespace: one
// line says which is missing; with --isolation required the program does
// not run.
void tst_Wall::missingLayerIsSaid()
{
    QFETCH(QString, isolation);
    QFETCH(int, status);
    const Result r = run(DENY_NAMESPACES, {"--no-processes", VIRTUAL_PROGRAM, "--headless", "--isolation", isolation,
                                           "--", "echo", "ran"});
    QCOMPARE(r.err, QByteArray("lcd1602-virtual: the program sees the machine's other processes (cannot make a PID "
                               "namespace: Operation not permitted)\n"));
    QCOMPARE(r.out, QByteArray(status == 0 ? "ran\n" : ""));
    QCOMPARE(r.status, status);
}

// On a machine whose mounts are shared (systemd makes / shared), the
// /proc that the display mounts for its namespace of processes stays in
// its own mount namespace: the machine's /proc, after a run, is the one
// mount it was before.
void tst_Wall::processesMountStaysInside()
{
    if (geteuid() != 0)
        QSKIP("making the machine's mounts shared needs root");
    const QString count = "awk '$5 == \"/proc\"' /proc/self/mountinfo | wc -l";
    const Result r = onStandIns({"sh", "-c", "exit 0"}, false,
                                "mount --make-rshared / || exit 9; echo before $(" + count + "); '" + VIRTUAL_PROGRAM
                                    + "' --headless -- true; echo after $(" + count + "); exit 0; ");
    if (isolationMissing(r.err) || r.err.contains("sees the machine's other processes"))
        QSKIP("this system gives the display no namespace of processes");
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QByteArray("before 1\nafter 1\n"));
}

QTEST_GUILESS_MAIN(tst_Wall)
#include "tst_wall.moc"
