// SPDX-License-Identifier: MIT
// The files that lcd1602-virtual writes, made in this process: a report
// or picture put in place once complete, a file of no name until then; a
// log or frames written as they grow; devices, pipes and this process's
// own descriptors written in place, a named pipe that nothing reads
// refused, a symbolic link never followed; and the log file of a module
// on a bus of the test's own, each line once, what the simulator no
// longer kept counted, a write that fails said once.
#include "logfile.h"
#include "loglines.h"
#include "outputfile.h"
#include "stdoutcapture.h"
#include "streamfile.h"

#include "i2c/pcf8574.h"
#include "lcd/lcd1602.h"
#include "sim/bus.h"

#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a row puts at the path of the file.
enum Place {
    NewFile,            // nothing yet
    ExistingFile,       // a file holding "old\n"
    Directory,
    MissingDirectory,   // a path into a directory that is not there
    UnreadPipe,         // a named pipe that nothing reads
    ReadPipe,           // a named pipe that the test reads
    Null,               // /dev/null
    Full,               // /dev/full
    OwnDescriptor,      // /dev/fd/N of a pipe of this process's, which the test reads
};

// "<none>": nothing at the path.
const QByteArray NONE = "<none>";

// The path of a row's file, and what the path shows: a regular file's
// contents, or what has come out of the pipe so far.
class Target
{
public:
    Target(Place place, const QTemporaryDir &dir) : place(place), path(dir.filePath("file"))
    {
        if (place == ExistingFile) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write("old\n");
        } else if (place == Directory) {
            QDir().mkdir(path);
        } else if (place == MissingDirectory) {
            path = dir.filePath("none/file");
        } else if (place == UnreadPipe || place == ReadPipe) {
            mkfifo(QFile::encodeName(path).constData(), 0600);
            if (place == ReadPipe)
                reader = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (place == Null || place == Full) {
            path = place == Null ? "/dev/null" : "/dev/full";
        } else if (place == OwnDescriptor) {
            int ends[2] = {-1, -1};
            if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
                reader = ends[0];
                writer = ends[1];
                path = QStringLiteral("/dev/fd/%1").arg(writer);
            }
        }
    }
    ~Target()
    {
        for (int fd : {reader, writer})
            if (fd >= 0)
                close(fd);
    }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    const Place place;
    QString path;

    QByteArray seen()
    {
        if (place == Null)
            return QByteArray();
        if (reader >= 0) {
            char buf[256];
            ssize_t n;
            while ((n = read(reader, buf, sizeof buf)) > 0)
                got.append(buf, int(n));
            return got;
        }
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : NONE;
    }

private:
    int reader = -1;
    int writer = -1;
    QByteArray got;
};

// Every entry of a directory, hidden ones too.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Standard output (descriptor 1) sent to `fd` while the object lives.
class StandardOutputTo
{
public:
    explicit StandardOutputTo(int fd) : saved(dup(1))
    {
        fflush(stdout);
        dup2(fd, 1);
    }
    ~StandardOutputTo()
    {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    StandardOutputTo(const StandardOutputTo &) = delete;
    StandardOutputTo &operator=(const StandardOutputTo &) = delete;

private:
    int saved;
};

constexpr int LINE = 1;
constexpr int ADDRESS = 0x27;

}  // namespace

Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(OutputFile::Mode)

class tst_VirtualFiles : public QObject
{
    Q_OBJECT

private slots:
    void outputFileWritten_data();
    void outputFileWritten();
    void symbolicLinkIsNotFollowed_data();
    void symbolicLinkIsNotFollowed();
    void reportOnItsOwnOutput_data();
    void reportOnItsOwnOutput();
    void logFileFollowsTheModule_data();
    void logFileFollowsTheModule();
};

void tst_VirtualFiles::outputFileWritten_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<OutputFile::Mode>("mode");
    QTest::addColumn<bool>("finished");     // finish() called, or the file dropped
    QTest::addColumn<QString>("error");     // of the first step that fails
    QTest::addColumn<QByteArray>("before");  // what the path shows once "report\n" is written
    QTest::addColumn<QByteArray>("after");   // and at the end

    const QByteArray report = "report\n";
    QTest::newRow("a new file: nothing at its path until it is put in place")
        << NewFile << OutputFile::Replace << true << "" << NONE << report;
    QTest::newRow("a new file never put in place: none left behind")
        << NewFile << OutputFile::Replace << false << "" << NONE << NONE;
    QTest::newRow("a file replaced once complete, as it was until then")
        << ExistingFile << OutputFile::Replace << true << "" << QByteArray("old\n") << report;
    QTest::newRow("a file never replaced: as it was, nothing left beside it")
        << ExistingFile << OutputFile::Replace << false << "" << QByteArray("old\n") << QByteArray("old\n");
    QTest::newRow("a file that grows: emptied, then written in place")
        << ExistingFile << OutputFile::Grow << true << "" << report << report;
    QTest::newRow("a new file that grows") << NewFile << OutputFile::Grow << true << "" << report << report;
    QTest::newRow("a directory") << Directory << OutputFile::Replace << true << "Is a directory" << NONE << NONE;
    QTest::newRow("a directory that is not there")
        << MissingDirectory << OutputFile::Grow << true << "No such file or directory" << NONE << NONE;
    QTest::newRow("a named pipe that nothing reads: refused, not waited on")
        << UnreadPipe << OutputFile::Replace << true << "it is a named pipe that nothing reads" << NONE << NONE;
    QTest::newRow("a named pipe that something reads: written in place")
        << ReadPipe << OutputFile::Replace << true << "" << report << report;
    QTest::newRow("/dev/null: written in place") << Null << OutputFile::Replace << true << "" << QByteArray()
                                                 << QByteArray();
    QTest::newRow("/dev/full: the write fails") << Full << OutputFile::Grow << true << "No space left on device"
                                                << NONE << NONE;
    QTest::newRow("a descriptor of this process, /dev/fd/N: written to it")
        << OwnDescriptor << OutputFile::Replace << true << "" << report << report;
}

// What the path holds while the file is written and once it is done, and
// that nothing else is left in its directory.
void tst_VirtualFiles::outputFileWritten()
{
    QFETCH(Place, place);
    QFETCH(OutputFile::Mode, mode);
    QFETCH(bool, finished);
    QFETCH(QString, error);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    Target target(place, dir);
    const QStringList initial = entries(dir.path());
    // The directory as it stands with the path showing `shown`: a new file
    // is one more entry once it has a name.
    auto expectedEntries = [&](const QByteArray &shown) {
        return place == NewFile && shown != NONE ? initial + QStringList{"file"} : initial;
    };

    QString why;
    {
        OutputFile file;
        bool written = file.open(QFile::encodeName(target.path), mode, &why) && file.write("report\n", &why);
        if (written) {
            QCOMPARE(target.seen(), before);
            QCOMPARE(entries(dir.path()), expectedEntries(before));
            written = !finished || file.finish(&why);
        }
        QCOMPARE(why, error);
        QCOMPARE(written, error.isEmpty());
    }
    if (!error.isEmpty())
        return;
    QCOMPARE(target.seen(), after);
    QCOMPARE(entries(dir.path()), expectedEntries(after));
}

void tst_VirtualFiles::symbolicLinkIsNotFollowed_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("report: the link replaced by the report") << "--report" << true;
    QTest::newRow("log: refused before the program starts") << "--log" << false;
}

// A link at the path leaves the file it points to as it was: the report,
// written at the end, replaces the link; the log, which grows in place,
// refuses it when it is opened.
void tst_VirtualFiles::symbolicLinkIsNotFollowed()
{
    QFETCH(QString, option);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString target = dir.filePath("target"), link = dir.filePath("link");
    QFile t(target);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("kept\n");
    t.close();
    QVERIFY(QFile::link(target, link));

    QString error;
    if (option == "--report") {
        OutputFile report;
        QVERIFY(report.open(QFile::encodeName(link), OutputFile::Replace, &error));
        QVERIFY(report.write("row0: HELLO\n", &error));
        QVERIFY(report.finish(&error));
    } else {
        StreamFile log("log");
        QVERIFY(!log.open(QFile::encodeName(link), &error));
        QCOMPARE(error, QString("it is a symbolic link, which is not followed"));
    }
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll(), QByteArray("kept\n"));
    QCOMPARE(QFileInfo(link).isSymLink(), !replaced);
    if (replaced) {
        QFile f(link);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("row0: HELLO\n"));
    }
    QCOMPARE(entries(dir.path()), (QStringList{"link", "target"}));
}

void tst_VirtualFiles::reportOnItsOwnOutput_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("standard output a pipe") << false;
    QTest::newRow("standard output a file") << true;
}

// --report /dev/stdout: the report follows what the program printed on
// the display's standard output, wherever that goes, and /dev/stdout
// stays the link it is.
void tst_VirtualFiles::reportOnItsOwnOutput()
{
    QFETCH(bool, toFile);
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    int ends[2] = {-1, -1};
    if (toFile) {
        ends[0] = open(QFile::encodeName(out).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        ends[1] = open(QFile::encodeName(out).constData(), O_WRONLY | O_CLOEXEC);
    } else {
        QCOMPARE(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    }
    QVERIFY(ends[0] >= 0 && ends[1] >= 0);
    QString error;
    {
        const StandardOutputTo redirected(ends[1]);
        QCOMPARE(write(1, "ran\n", 4), ssize_t(4));      // the program's own output
        OutputFile report;
        QVERIFY(report.open("/dev/stdout", OutputFile::Replace, &error));
        QVERIFY(report.write("row0: HELLO\n", &error));
        QVERIFY(report.finish(&error));
    }
    close(ends[1]);
    QByteArray shown(256, '\0');
    shown.truncate(int(qMax(ssize_t(0), read(ends[0], shown.data(), size_t(shown.size())))));
    close(ends[0]);
    QCOMPARE(shown, QByteArray("ran\nrow0: HELLO\n"));
    QVERIFY(QFileInfo(QStringLiteral("/dev/stdout")).isSymLink());
}

void tst_VirtualFiles::logFileFollowsTheModule_data()
{
    // Steps: "init" and "print TEXT" of the display driver on the module,
    // "nak" a byte to 0x26, where nothing answers, "follow" the log's look
    // at the bus.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("history");       // operations the model keeps at the least; 0: all
    QTest::addColumn<QString>("path");      // empty: a file of the test's
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("said");   // on standard error
    const QStringList init{"Function set: 8-bit, 2 lines, 5x10 dots (0x3F)", "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)",
                           "Function set: 8-bit, 2 lines, 5x10 dots (0x3F)", "Function set: 4-bit, 2 lines, 5x10 dots (0x2F)",
                           "Function set: 4-bit, 2 lines, 5x8 dots (0x28)", "Display off, cursor off, blink off (0x08)",
                           "Clear display (0x01)", "Entry mode: increment, no shift (0x06)"};
    const QStringList hi{"Clear display (0x01)", "Set DDRAM address 0x00", "Write 'H' (0x48) at 0x00",
                         "Write 'I' (0x49) at 0x01"};
    QTest::newRow("each line once, as it comes") << QStringList{"init", "follow", "print HI", "follow", "follow"}
                                                 << 0 << "" << init + hi << QByteArray();
    QTest::newRow("a message nobody answered, in its place")
        << QStringList{"init", "nak", "print HI", "follow"} << 0 << ""
        << init + QStringList{"No answer at 0x26"} + hi << QByteArray();
    QTest::newRow("lines the simulator no longer kept, counted")
        << QStringList{"init", "print HI", "follow"} << 2 << ""
        << QStringList{"(10 lines not kept by the simulator)"} + hi.mid(2) << QByteArray();
    QTest::newRow("a full device: said once, the log stops there")
        << QStringList{"init", "follow", "print HI", "follow"} << 0 << "/dev/full" << QStringList()
        << QByteArray("lcd1602-virtual: cannot write the log /dev/full: No space left on device\n");
}

// The log of a module on a bus of the test's own, driven by the display
// driver, as lcd1602-virtual writes it while its program runs.
void tst_VirtualFiles::logFileFollowsTheModule()
{
    QFETCH(QStringList, steps);
    QFETCH(int, history);
    QFETCH(QString, path);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    if (path.isEmpty())
        path = dir.filePath("log");
    sim::BusBuilder builder;
    builder.line(LINE).display(LINE, ADDRESS).journalLimit(0);
    if (history)
        builder.operationHistory(std::size_t(history));
    auto bus = builder.build();
    pcf8574 expander(LINE, ADDRESS);
    lcd1602 lcd(&expander);

    LogFile log(*bus, LINE, ADDRESS);
    QString error;
    QVERIFY2(log.open(QFile::encodeName(path), &error), qPrintable(error));
    StdoutCapture err(stderr);
    for (const QString &step : steps) {
        if (step == "init") {
            lcd.init();
        } else if (step.startsWith("print ")) {
            lcd.print(step.mid(6).toStdString());
        } else if (step == "nak") {
            const int fd = open("/dev/i2c-1", O_RDWR | O_CLOEXEC);
            const unsigned char pins = 0x08;
            QCOMPARE(ioctl(fd, I2C_SLAVE, 0x26), 0);
            QCOMPARE(write(fd, &pins, 1), ssize_t(-1));
            close(fd);
        } else {
            log.follow();
        }
    }
    QCOMPARE(log.finish(), said.isEmpty());
    QCOMPARE(err.text(), said);
    if (said.isEmpty())
        QCOMPARE(logLines(path), lines);
}

QTEST_GUILESS_MAIN(tst_VirtualFiles)
#include "tst_virtualfiles.moc"
