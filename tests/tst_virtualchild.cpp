// SPDX-License-Identifier: MIT
// The program that lcd1602-virtual runs and its process tree: the program
// found (given, or the typing tool beside the display, above it or on
// PATH) and the tree's processes signalled and reaped, in-process; and,
// with the built program, what only a process shows: the program's exit
// status and the line it finds, a program that cannot be found or
// started, and the signals that end the display, the program and all it
// left behind.
#include "emulation.h"
#include "options.h"
#include "processtree.h"
#include "programsearch.h"
#include "virtualrun.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The number on this machine of the process that calls itself `inner` in
// the display's PID namespace, a descendant of `display`: the last of its
// NSpid numbers is `inner`, and the one before the display's own. 0 where
// there is none.
pid_t outerPid(pid_t inner, pid_t display)
{
    QDir proc("/proc");
    for (const QString &entry : proc.entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile status("/proc/" + entry + "/status");
        if (!number || !status.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (!line.startsWith("NSpid:"))
                continue;
            const QList<QByteArray> numbers = line.mid(6).simplified().split(' ');
            if (numbers.size() < 2 || numbers.last().toInt() != inner)
                break;
            // Its ancestors on this machine lead to the display.
            for (pid_t up = pid; up > 1;) {
                if (up == display)
                    return pid;
                QFile stat("/proc/" + QString::number(up) + "/stat");
                if (!stat.open(QIODevice::ReadOnly))
                    break;
                const QByteArray text = stat.readAll();
                up = pid_t(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toInt());
            }
            break;
        }
    }
    return 0;
}

void writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
}

// PATH as a test function sets it, and as it was once the function ends.
class PathSetting
{
public:
    explicit PathSetting(const QString &path) : saved(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(path)); }
    ~PathSetting() { qputenv("PATH", saved); }

private:
    QByteArray saved;
};

// Where a process of the tree stands: a child of this process, a
// grandchild under its parent, one whose parent has ended, or a daemon
// (such a one in a session of its own).
enum Descendant { Child, UnderItsParent, Orphan, Daemon };

// The descriptor that the lowest process writes its pid on once it is
// ready, and a 'T' each time SIGTERM reaches it where it catches that.
int reportFd = -1;

void noteTerm(int)
{
    const ssize_t n = write(reportFd, "T", 1);
    (void)n;
}

// Starts the processes of a row and gives this process's child; its last
// process writes its pid on reportFd. Between fork and exit only calls
// that a forked child of a threaded process may make.
pid_t startDescendant(Descendant where, bool catchesTerm)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    // The test program's own handler of SIGTERM is not for these.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &action, nullptr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &term, nullptr);
    if (where != Child) {
        if (where == Daemon)
            setsid();
        if (fork() != 0) {
            if (where == UnderItsParent)
                for (;;)
                    pause();
            _exit(0);
        }
    }
    if (catchesTerm) {
        action.sa_handler = noteTerm;
        sigaction(SIGTERM, &action, nullptr);
    }
    const pid_t self = getpid();
    if (write(reportFd, &self, sizeof self) != sizeof self)
        _exit(1);
    for (;;)
        pause();
}

// The longest that a process of the tree may take to end once signalled,
// or to start: a bound for a machine under load, not a measure.
constexpr int ENDING_MS = 30000;

// Whether a child of this process has ended, left unreaped.
bool hasEnded(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// What the lowest process of a row has written on the report pipe so far.
class Report
{
public:
    explicit Report(int fd) : fd(fd) {}
    ~Report() { close(fd); }
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    QByteArray text()
    {
        char buf[64];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            got.append(buf, int(n));
        return got;
    }

private:
    int fd;
    QByteArray got;
};

// Whatever a row comes to, nothing that it started outlives it.
struct TreeEnded {
    ~TreeEnded()
    {
        processtree::signalAll(SIGKILL);
        while (waitpid(-1, nullptr, __WALL) > 0) {
        }
    }
};

}  // namespace

Q_DECLARE_METATYPE(Descendant)

class tst_VirtualChild : public QObject
{
    Q_OBJECT

private slots:
    void typingToolIsFoundBesideOrAbove_data();
    void typingToolIsFoundBesideOrAbove();
    void treeIsSignalledAndReaped_data();
    void treeIsSignalledAndReaped();
    void missingTypingToolNamesWhereItLooked();
    void childExitStatusComesBack_data();
    void childExitStatusComesBack();
    void childSeesTheBusLine_data();
    void childSeesTheBusLine();
    void missingChildProgram_data();
    void missingChildProgram();
    void terminationEndsTheChildFirst();
    void descendantsStayOnTheVirtualBus_data();
    void descendantsStayOnTheVirtualBus();
    void terminationEndsTheWholeTree_data();
    void terminationEndsTheWholeTree();
};

void tst_VirtualChild::typingToolIsFoundBesideOrAbove_data()
{
    QTest::addColumn<QStringList>("places");     // where a stand-in typing tool lies
    QTest::addColumn<QString>("found");          // the one that is run
    QTest::newRow("beside the program") << QStringList{"bin"} << "bin";
    QTest::newRow("in the directory above") << QStringList{"."} << ".";
    QTest::newRow("on PATH") << QStringList{"path"} << "path";
    QTest::newRow("beside wins over above and PATH") << QStringList{"path", ".", "bin"} << "bin";
    QTest::newRow("above wins over PATH") << QStringList{"path", "."} << ".";
}

// Without a program to run, the display's own directory (bin/ here) is
// looked in first, then the one above it, then PATH.
void tst_VirtualChild::typingToolIsFoundBesideOrAbove()
{
    QFETCH(QStringList, places);
    QFETCH(QString, found);
    QTemporaryDir top;
    QVERIFY(QDir(top.path()).mkpath("bin"));
    QVERIFY(QDir(top.path()).mkpath("path"));
    for (const QString &place : places)
        writeScript(top.filePath(place + "/lcd1602-typing"), "exit 0");
    PathSetting path(top.filePath("path"));

    QString error;
    int status = 0;
    const QString program = findChildProgram({}, top.filePath("bin"), &error, &status);
    QCOMPARE(error, QString());
    QCOMPARE(program, QDir::cleanPath(top.filePath(found + "/lcd1602-typing")));
}

void tst_VirtualChild::treeIsSignalledAndReaped_data()
{
    QTest::addColumn<Descendant>("where");
    QTest::addColumn<bool>("catchesTerm");      // goes on after SIGTERM
    QTest::addColumn<int>("endedBy");
    QTest::newRow("a child") << Child << false << int(SIGTERM);
    QTest::newRow("a child that goes on after SIGTERM: SIGKILL ends it") << Child << true << int(SIGKILL);
    QTest::newRow("a grandchild under its parent") << UnderItsParent << false << int(SIGTERM);
    QTest::newRow("a grandchild whose parent has ended") << Orphan << false << int(SIGTERM);
    QTest::newRow("a daemon in a session of its own") << Daemon << false << int(SIGTERM);
    QTest::newRow("a daemon that goes on after SIGTERM: SIGKILL ends it") << Daemon << true << int(SIGKILL);
}

// This process as the subreaper of what it starts, as the display is of
// the program's tree: a process whose parent ends comes to it, every
// process of the tree gets the signal, and the ended ones are reaped but
// the one whose status its owner collects.
void tst_VirtualChild::treeIsSignalledAndReaped()
{
    QFETCH(Descendant, where);
    QFETCH(bool, catchesTerm);
    QFETCH(int, endedBy);
#ifdef TEST_EMULATOR
    if (!processtree::becomeSubreaper())
        QSKIP("runs under user emulation (" TEST_EMULATOR "), which refuses PR_SET_CHILD_SUBREAPER");
#endif
    QVERIFY(processtree::becomeSubreaper());
    const TreeEnded ended;
    int ends[2];
    QCOMPARE(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    reportFd = ends[1];
    const pid_t child = startDescendant(where, catchesTerm);
    close(ends[1]);
    Report report(ends[0]);
    QVERIFY(child > 0);
    QTRY_VERIFY_WITH_TIMEOUT(report.text().size() >= int(sizeof(pid_t)), ENDING_MS);
    pid_t last = 0;
    memcpy(&last, report.text().constData(), sizeof last);

    if (where == Orphan || where == Daemon) {
        // Its parent has ended: once that is reaped, the process is a child here.
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(child), ENDING_MS);
        QVERIFY(processtree::reapChildren(last));
        QCOMPARE(waitpid(child, nullptr, WNOHANG), pid_t(-1));
        QCOMPARE(errno, ECHILD);
    }
    processtree::signalAll(SIGTERM);
    if (catchesTerm) {
        QTRY_COMPARE_WITH_TIMEOUT(report.text().mid(sizeof(pid_t)), QByteArray("T"), ENDING_MS);
        processtree::signalAll(SIGKILL);
    }
    // A grandchild under its parent comes here once its parent has ended.
    if (where == UnderItsParent) {
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(child), ENDING_MS);
        QVERIFY(processtree::reapChildren(last));
    }
    // Ended, and left for its owner to collect: then nothing is left.
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(last), ENDING_MS);
    QVERIFY(processtree::reapChildren(last));
    int status = 0;
    QCOMPARE(waitpid(last, &status, 0), last);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), endedBy);
    QVERIFY(!processtree::reapChildren(0));
}

void tst_VirtualChild::missingTypingToolNamesWhereItLooked()
{
    SKIP_UNDER_EMULATION();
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

void tst_VirtualChild::childExitStatusComesBack_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::newRow("success") << "exit 0" << 0;
    QTest::newRow("failure status 3") << "exit 3" << 3;
    QTest::newRow("highest status") << "exit 255" << 255;
    QTest::newRow("killed by SIGKILL: 128 + 9") << "kill -KILL $$" << 137;
    QTest::newRow("ended by SIGTERM: 128 + 15") << "kill -TERM $$" << 143;
}

void tst_VirtualChild::childExitStatusComesBack()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QString, script);
    QFETCH(int, status);
    Result r = runVirtual({"--", "sh", "-c", script});
    QCOMPARE(r.status, status);
}

void tst_VirtualChild::childSeesTheBusLine_data()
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

void tst_VirtualChild::childSeesTheBusLine()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QStringList, options);
    QFETCH(QString, line);
    QFETCH(QByteArray, found);
    Result r = runVirtual(options + QStringList{"--", PROBE_PROGRAM, line});
    QCOMPARE(r.out, found);
    QCOMPARE(r.status, 0);
}

void tst_VirtualChild::missingChildProgram_data()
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

void tst_VirtualChild::missingChildProgram()
{
    SKIP_UNDER_EMULATION();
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

void tst_VirtualChild::terminationEndsTheChildFirst()
{
    SKIP_UNDER_EMULATION();
    // The child reports its testbed, then ends with 5 when asked to.
    QProcess p;
    p.start(VIRTUAL_PROGRAM, {"--", "sh", "-c", "trap 'exit 5' TERM; echo \"$UMOCKDEV_DIR\"; while :; do sleep 0.05; done"});
    QVERIFY(p.waitForReadyRead(30000));
    QString testbed = QString::fromLocal8Bit(p.readLine()).trimmed();
    QVERIFY(QFileInfo(testbed + "/dev/i2c-1").exists());

    p.terminate();
    QCOMPARE(finish(p, 30000).status, 5);
    QVERIFY(!QFileInfo::exists(testbed));
}

void tst_VirtualChild::descendantsStayOnTheVirtualBus_data()
{
    QTest::addColumn<QStringList>("how");
    QTest::newRow("background process of a program that has ended") << QStringList();
    QTest::newRow("daemon in a session of its own") << QStringList{"--daemon"};
}

// The program ends with 7 at once; what it left behind drives the display
// later, with the program gone: the display serves it to its end, and then
// ends with the program's status.
void tst_VirtualChild::descendantsStayOnTheVirtualBus()
{
    SKIP_UNDER_EMULATION();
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

void tst_VirtualChild::terminationEndsTheWholeTree_data()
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
void tst_VirtualChild::terminationEndsTheWholeTree()
{
    SKIP_UNDER_EMULATION();
    QFETCH(QStringList, how);
    QFETCH(int, status);
    QProcess p;
    p.start(VIRTUAL_PROGRAM, QStringList{"--headless", "--", ORPHAN_PROGRAM} + how + QStringList{"--sleep", "60000", "7"});
    QVERIFY(p.waitForReadyRead(30000));
    // The process tells its number as it sees it, in the display's own
    // namespace of processes where there is one.
    const pid_t told = pid_t(p.readLine().trimmed().toInt());
    QVERIFY(told > 0);
    const pid_t outer = outerPid(told, pid_t(p.processId()));
    const pid_t left = outer ? outer : told;
    QCOMPARE(kill(left, 0), 0);

    p.terminate();
    const Result r = finish(p, 30000);
    const bool gone = kill(left, 0) != 0 && errno == ESRCH;
    if (!gone)
        kill(left, SIGKILL);
    QVERIFY2(gone, "the process left behind is still running");
    QCOMPARE(r.status, status);
}

QTEST_GUILESS_MAIN(tst_VirtualChild)
#include "tst_virtualchild.moc"
