// SPDX-License-Identifier: MIT
// lcd1602-virtual where CI jobs run it: from any current directory and in
// a chroot of a minimal root, without XDG_RUNTIME_DIR, with arguments and
// file names that are no UTF-8, and ended by --timeout at its time.
#include "emulation.h"
#include "virtualrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

QString reportValue(const QByteArray &report, const QString &key)
{
    for (const QString &line : QString::fromUtf8(report).split('\n'))
        if (line.startsWith(key + ": "))
            return line.mid(key.size() + 2);
    return "<no " + key + ">";
}

Result runFrom(const QString &directory, const QString &program, const QStringList &arguments,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setWorkingDirectory(directory);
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

// Copies `file` into `root` at the same path, with the libraries that it
// loads, as ldd names them.
bool copyWithLibraries(const QString &file, const QString &root)
{
    QStringList files{file};
    const Result ldd = run("ldd", {file});
    for (const QString &line : QString::fromLocal8Bit(ldd.out).split('\n')) {
        const QRegularExpressionMatch m = QRegularExpression("(/\\S+) \\(0x").match(line);
        if (m.hasMatch())
            files << m.captured(1);
    }
    for (const QString &f : files) {
        const QString target = root + QFileInfo(f).absoluteFilePath();
        if (QFile::exists(target))
            continue;
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(QFileInfo(f).canonicalFilePath(), target))
            return false;
        QFile::setPermissions(target, QFile::permissions(QFileInfo(f).canonicalFilePath()));
    }
    return true;
}

// Runs a program with exactly these bytes as its argv and the test's
// environment with `variable` added, as a shell would: no text encoding on
// the way. Its exit status, or -1.
int runBytes(const std::vector<QByteArray> &arguments, const QByteArray &variable)
{
    std::vector<QByteArray> env{variable};
    for (char **v = environ; *v; ++v)
        env.emplace_back(*v);
    std::vector<char *> argv, envp;
    for (const QByteArray &a : arguments)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    for (const QByteArray &e : env)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

QByteArray readBytes(const QByteArray &path)
{
    FILE *file = fopen(path.constData(), "rb");
    if (!file)
        return "<no file>";
    QByteArray content;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, int(n));
    fclose(file);
    return content;
}

}  // namespace

class tst_CiEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void preloadFoundFromAnyDirectory_data();
    void preloadFoundFromAnyDirectory();
    void preloadFoundInAChroot_data();
    void preloadFoundInAChroot();
    void headlessRunSaysNothing_data();
    void headlessRunSaysNothing();
    void bytesPassedIntact();
    void timeoutEndsTheRunAtItsTime_data();
    void timeoutEndsTheRunAtItsTime();
};

void tst_CiEnvironment::initTestCase()
{
    SKIP_UNDER_EMULATION();
}

void tst_CiEnvironment::preloadFoundFromAnyDirectory_data()
{
    QTest::addColumn<QString>("directory");     // empty: a new one, with no ../lib beside it
    QTest::newRow("a directory with no ../lib") << "";
    QTest::newRow("the root directory") << "/";
    QTest::newRow("the build tree's parent") << QFileInfo(VIRTUAL_PROGRAM).path() + "/..";
}

// The preload library is found beside the program whatever the current
// directory.
void tst_CiEnvironment::preloadFoundFromAnyDirectory()
{
    QFETCH(QString, directory);
    QTemporaryDir empty, files;
    QVERIFY(QDir().mkpath(empty.filePath("deep/er")));
    const QString report = files.filePath("report");
    const Result r = runFrom(directory.isEmpty() ? empty.filePath("deep/er") : directory, VIRTUAL_PROGRAM,
                             {"--headless", "--report", report, "--", LCD_STEPS, "init", "text:HI"});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(reportValue(readFile(report), "row0"), QString("HI").leftJustified(16));
}

void tst_CiEnvironment::preloadFoundInAChroot_data()
{
    QTest::addColumn<bool>("systemFileSystems");    // /proc, /dev and /sys mounted in the root
    QTest::newRow("with /proc, /dev and /sys") << true;
    QTest::newRow("a bare root") << false;
}

// A minimal root that holds the display in a directory of its own, its
// preload beside it, the driver and their libraries: the display finds
// its preload there, with the machine's /proc mounted in the root or
// none at all; with /proc, /dev and /sys the whole run works.
void tst_CiEnvironment::preloadFoundInAChroot()
{
    QFETCH(bool, systemFileSystems);
    if (geteuid() != 0)
        QSKIP("a chroot needs root");
    if (run("unshare", {"--mount", "true"}).status != 0)
        QSKIP("no mount namespace can be had here");
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    const QString bin = QFileInfo(VIRTUAL_PROGRAM).path();
    for (const QString &file : {QString(VIRTUAL_PROGRAM), bin + "/lcd1602-virtual-preload.so", QString(LCD_STEPS),
                                QString(UMOCKDEV_PRELOAD)})
        QVERIFY2(copyWithLibraries(file, root), qPrintable(file));
    for (const char *d : {"tmp", "proc", "dev", "sys"})
        QVERIFY(QDir().mkpath(root + "/" + d));
    QString script = "chroot \"$0\" \"$1\" --headless --isolation off --report /tmp/report -- \"$2\" init text:HI";
    if (systemFileSystems)
        script = "mount -t proc proc \"$0/proc\" && mount --rbind /dev \"$0/dev\" && mount --rbind /sys \"$0/sys\" && "
                 + script;
    const Result r = runFrom("/", "unshare", {"--mount", "--propagation", "private", "sh", "-c", script, root,
                                              VIRTUAL_PROGRAM, LCD_STEPS});
    QVERIFY2(!r.err.contains("preload library"), r.err.constData());
    if (!systemFileSystems)
        return;
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.status, 0);
    QCOMPARE(reportValue(readFile(root + "/tmp/report"), "row0"), QString("HI").leftJustified(16));
}

void tst_CiEnvironment::headlessRunSaysNothing_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("headless") << QStringList();
    QTest::newRow("headless with a picture") << QStringList{"--screenshot", "glass.png"};
    QTest::newRow("headless with a picture at a time") << QStringList{"--screenshot", "glass.png@0.1"};
}

// As in most containers, no XDG_RUNTIME_DIR: a headless run of a program
// that prints nothing says nothing either, and the program gets the
// environment as it was.
void tst_CiEnvironment::headlessRunSaysNothing()
{
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.remove("QT_QPA_PLATFORM");
    const Result r = runFrom(dir.path(), VIRTUAL_PROGRAM,
                             QStringList{"--headless"} + options
                                 + QStringList{"--", "sh", "-c", LCD_STEPS " init text:HI && test -z \"$XDG_RUNTIME_DIR\""},
                             env);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.status, 0);
}

// Bytes that are no UTF-8 (0xFC 0xDF, "Grüße" in Latin-1) in the
// program's path, its arguments, its environment and every file name the
// display takes: each reaches the program, or names the file, as given.
void tst_CiEnvironment::bytesPassedIntact()
{
    QTemporaryDir dir;
    const QByteArray d = QFile::encodeName(dir.path()) + "/";
    // QTemporaryDir takes names as text: these are removed as bytes.
    struct Removed {
        QByteArray directory;
        ~Removed() { runBytes({"/bin/rm", "-rf", directory}, "LC_ALL=C"); }
    } removed{d};
    const QByteArray odd = "Gr\xfc\xdf" "e";
    const QByteArray program = d + odd + "-sh";
    QCOMPARE(symlink("/bin/sh", program.constData()), 0);
    FILE *expected = fopen((d + "expected-" + odd).constData(), "w");
    QVERIFY(expected);
    fputs("row0: HI\n", expected);
    fclose(expected);
    const QByteArray script = "printf '%s|%s' \"$1\" \"$ODD\" > \"$2\"; exec " LCD_STEPS " init text:HI";
    const int status = runBytes({VIRTUAL_PROGRAM, "--headless", "--report", d + "report-" + odd, "--log=" + d + "log-" + odd, "--frames", d + "frames-" + odd, "--junit",
                                 d + "junit-" + odd, "--screenshot", d + "glass-" + odd + ".png", "--screenshot",
                                 d + "early-" + odd + ".png@0", "--expect", d + "expected-" + odd, "--", program,
                                 "-c", script, "sh", "argument-" + odd, d + "said-" + odd},
                                "ODD=" + odd);
    QCOMPARE(status, 0);
    QCOMPARE(readBytes(d + "said-" + odd), "argument-" + odd + "|" + odd);
    QVERIFY(readBytes(d + "report-" + odd).startsWith("row0: HI "));
    for (const char *file : {"log-", "frames-", "junit-"})
        QVERIFY2(readBytes(d + file + odd) != "<no file>", file);
    for (const char *file : {"glass-", "early-"})
        QVERIFY2(readBytes(d + file + odd + ".png").startsWith("\x89PNG"), file);
}

void tst_CiEnvironment::timeoutEndsTheRunAtItsTime_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("a program that ends on SIGTERM") << "sleep 60" << 1000;
    QTest::newRow("a program that ignores SIGTERM: killed after the grace")
        << "trap '' TERM; while :; do sleep 0.01; done" << 1000 + 3000;
}

// --timeout 1 ends the run no sooner than a second in (the job's own clock
// starts before the display's), and a program that holds on gets the three
// seconds' grace before SIGKILL; each far sooner than it would have taken.
void tst_CiEnvironment::timeoutEndsTheRunAtItsTime()
{
    QFETCH(QString, script);
    QFETCH(int, atLeastMs);
    QElapsedTimer clock;
    clock.start();
    const Result r = runVirtual({"--headless", "--timeout", "1", "--", "sh", "-c", script});
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(r.status, 124);
    QVERIFY2(elapsed >= atLeastMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < 50000, qPrintable(QString::number(elapsed)));
}

QTEST_MAIN(tst_CiEnvironment)
#include "tst_cienvironment.moc"
