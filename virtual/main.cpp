// SPDX-License-Identifier: MIT
// lcd1602-virtual: a simulated LCD1602 module on a virtual I2C bus line,
// shown in a window or headless, with a program started on it under
// umockdev's preload.
#include "buswatch.h"
#include "displayserver.h"
#include "childprogram.h"
#include "directcalls.h"
#include "displayreport.h"
#include "endfile.h"
#include "glasstimeline.h"
#include "isolation.h"
#include "junitfile.h"
#include "framesfile.h"
#include "lcdframe.h"
#include "logfile.h"
#include "options.h"
#include "outputfile.h"
#include "pictures.h"
#include "preloadlibrary.h"
#include "runchecks.h"
#include "runoutcome.h"
#include "virtualdisplay.h"

#include "sim/bus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Half the width of the typing tool's dialogs, and the room kept around the window.
constexpr int DIALOG_HALF_WIDTH = 340;
constexpr int MARGIN = 20;


void fail(const QString &message)
{
    fprintf(stderr, "lcd1602-virtual: %s\n", qPrintable(message));
}

void onTerminationSignal(int)
{
    char c = 0;
    ssize_t n = write(signalPipe[1], &c, 1);
    (void)n;
}

// Interrupt, terminate and hang-up end the program and all it started
// first, so that the bus and its temporary testbed go away in order; the
// signal is noted on a pipe and handled in the event loop.
bool catchTerminationSignals()
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    return true;
}

// The typing tool's dialogs open in the middle of the screen: the display
// takes the left side, narrowed if need be so that it stays beside them.
void placeBesideCentre(QWidget &window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect free = screen->availableGeometry();
    int width = std::clamp(free.width() / 2 - DIALOG_HALF_WIDTH - 2 * MARGIN, window.minimumSizeHint().width(),
                           window.width());
    window.resize(width, window.height());
    window.move(free.topLeft() + QPoint(MARGIN, MARGIN));
}

// Every descriptor the system allows: each file the program opens on the
// line is one here too.
void raiseDescriptorLimit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The boundary that keeps the program off the machine's own buses, set
// up while this process has its only thread: false when it is required
// and cannot be had. Where it can be had only in part, one line says so.
bool keepOffRealBuses(Options::Isolation mode, bool *isolated, bool *direct)
{
    *isolated = *direct = false;
    if (mode == Options::Isolation::Off)
        return true;
    std::string why = isolation::hideRealNodes();
    *isolated = why.empty();
    std::string directWhy;
    *direct = DirectCalls::available(&directWhy);
    QStringList missing;
    if (!*isolated)
        missing << QStringLiteral("the machine's own I2C nodes stay visible to the program (%1)")
                       .arg(QString::fromStdString(why));
    if (!*direct)
        missing << QStringLiteral("programs that bypass the preload do not reach the virtual line (%1)")
                       .arg(QString::fromStdString(directWhy));
    if (missing.isEmpty())
        return true;
    fail(missing.join(QStringLiteral("; ")));
    return mode != Options::Isolation::Required;
}

// Qt's GUI platform wants a runtime directory of the user's, and says so
// on standard error where XDG_RUNTIME_DIR names none (as in most
// containers): a private one is made for this run, and kept from the
// program, whose environment stays as it was given.
std::unique_ptr<QTemporaryDir> runtimeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lcd1602-virtual-runtime-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
    return dir;
}

// The glass of the module now, as the window draws it.
LcdFrame glassNow(const sim::Bus &bus, int line, int address)
{
    LcdFrame glass;
    bus.inspect(line, address, [&](const sim::Lcd1602Module &m) { glass = LcdFrame::capture(m); });
    return glass;
}

}  // namespace

int main(int argc, char *argv[])
{
    // The run's wall time counts from here, for --timeout and the pictures at their times.
    QElapsedTimer runClock;
    runClock.start();
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    Options options = Options::parse(arguments);
    if (!options.error.isEmpty()) {
        fail(options.error);
        fprintf(stderr, "Try 'lcd1602-virtual --help' for more information.\n");
        return 2;
    }
    if (options.help) {
        fputs(qPrintable(Options::usage()), stdout);
        return 0;
    }
    if (options.version) {
        printf("lcd1602-virtual %s\n", LCD1602_VERSION);
        return 0;
    }
    // The window needs a display server: one line instead of Qt's abort.
    // The check's connection is held until Qt has made its own.
    displayserver::Verdict server{displayserver::Status::Reachable, std::string(), nullptr};
    if (!options.headless) {
        server = displayserver::check();
        if (server.status == displayserver::Status::NoneNamed) {
            fail(QStringLiteral("no display server to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                                "is set): give --headless to run without a window"));
            return 1;
        }
        if (server.status == displayserver::Status::Unreachable) {
            fail(QStringLiteral("%1: give --headless to run without a window")
                     .arg(QString::fromLocal8Bit(server.problem.c_str())));
            return 1;
        }
    }

    raiseDescriptorLimit();
    bool isolated = false, direct = false;
    if (!keepOffRealBuses(options.isolation, &isolated, &direct))
        return 1;

    const QStringList ownDirectories = programDirectories();
    const QString ownDirectory = ownDirectories.value(0);
    QString error;
    int notStarted = 0;
    const QByteArray program = findChildProgram(options.command, ownDirectory, &error, &notStarted);
    if (program.isEmpty()) {
        fail(error);
        return notStarted;
    }
    const QString preload = findPreloadLibrary(ownDirectories, &error);
    if (preload.isEmpty()) {
        fail(error);
        return 1;
    }
    RunChecks checks;
    if (!checks.prepare(options, &error)) {
        fail(error);
        return 2;
    }
    Pictures pictures(options);

    // The command line belongs to the child; Qt gets none of it. Headless,
    // no platform is needed at all, unless for the picture: that is drawn
    // on Qt's offscreen platform.
    static char platformOption[] = "-platform", offscreen[] = "offscreen";
    char *qtArgv[] = {argv[0], platformOption, offscreen, nullptr};
    int qtArgc = options.headless && pictures.any() ? 3 : 1;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QTemporaryDir> runtimeDir;
    if (options.headless && !pictures.any()) {
        app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    } else {
        runtimeDir = runtimeDirectory();
        auto gui = std::make_unique<QApplication>(qtArgc, qtArgv);
        gui->setQuitOnLastWindowClosed(false);
        app = std::move(gui);
    }
    server.connection.reset();

    std::unique_ptr<sim::Bus> bus;
    try {
        sim::BusBuilder builder;
        builder.forChildProcesses()
            .line(options.line, "Virtual I2C adapter")
            .display(options.line, options.address, options.glass, options.rom, options.backpack)
            .wireTiming(options.busSpeed)
            .operationHistory(VirtualDisplay::OPERATION_HISTORY)
            .journalLimit(0);
        for (int device : options.devices)
            builder.device(options.line, device, 0xFF);
        bus = builder.build();
    } catch (const std::runtime_error &e) {
        fail(QStringLiteral("cannot set up the virtual bus: %1").arg(QString::fromLocal8Bit(e.what())));
        return 1;
    }

    // Every file is opened before the program starts, so that a test
    // learns at once that it would get none.
    OutputFile report, junitFile;
    if (!openAtEnd(report, options.reportFile, "report") || !pictures.open()
        || !openAtEnd(junitFile, options.checks.junitFile, "JUnit file"))
        return 1;
    LogFile log(*bus, options.line, options.address);
    if (!options.logFile.isEmpty() && !log.open(options.logFile, &error)) {
        fail(QStringLiteral("cannot write the log %1: %2").arg(options.logFile, error));
        return 1;
    }
    FramesFile frames(*bus, options.line, options.address);
    if (!options.framesFile.isEmpty() && !frames.open(options.framesFile, &error)) {
        fail(QStringLiteral("cannot write the frames %1: %2").arg(options.framesFile, error));
        return 1;
    }
    // The states the glass goes through, judged as they come where a check
    // watches them; the run ends at once when --until or --fail-on is met.
    GlassTimeline timeline;
    RunOutcome outcome;
    std::function<void()> stopForCheck;
    auto watchGlass = [&] {
        if (!checks.watchesLive() && !pictures.wantsFailure())
            return;
        bool failedNow = false;
        bus->inspect(options.line, options.address, [&](const sim::Lcd1602Module &m) {
            checks.see(timeline.follow(frames.states(), bus->now()), reportEntries(m, bus->unanswered(options.line)));
            failedNow = !pictures.failureTaken() && checks.failedAlready(m);
        });
        if (failedNow)
            pictures.failed(glassNow(*bus, options.line, options.address));
        if (checks.live() != RunChecks::Live::Going && stopForCheck)
            stopForCheck();
    };
    auto follow = [&] {
        log.follow();
        frames.follow();
        watchGlass();
    };
    // A state that the glass keeps counts once it has been held a while,
    // with or without transfers meanwhile.
    QTimer glassTimer;
    glassTimer.setInterval(int(GlassStates::SETTLE_TIME / 1000000));
    if (checks.watchesLive() || pictures.wantsFailure())
        frames.watch();
    QObject::connect(&glassTimer, &QTimer::timeout, watchGlass);

    std::unique_ptr<VirtualDisplay> window;
    std::unique_ptr<BusWatch> watch;
    if (options.headless) {
        watch = std::make_unique<BusWatch>(bus.get());
        QObject::connect(watch.get(), &BusWatch::changed, [&] {
            watch->rearm();
            follow();
        });
    } else {
        window = std::make_unique<VirtualDisplay>(bus.get(), options.line, options.address);
        QObject::connect(window.get(), &VirtualDisplay::refreshed, follow);
        placeBesideCentre(*window);
        window->show();
    }

    // The node where any path to it leads in the namespace, and the calls
    // that programs make past the preload answered here.
    const std::string node = bus->nodePath(options.line);
    const std::string socketPath = bus->callSocket(options.line);
    std::unique_ptr<DirectCalls> directCalls;
    int channel[2] = {-1, -1};
    if (direct && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) == 0)
        directCalls = std::make_unique<DirectCalls>(*bus, options.line, node, socketPath);
    if (directCalls && isolated) {
        const std::string why = isolation::showNode(node, options.line);
        if (!why.empty())
            fail(QString::fromStdString(why));
    }

    ChildProgram child(program, options.command.mid(1), *bus, preload);
    if (runtimeDir)
        child.leaveOut("XDG_RUNTIME_DIR");
    if (directCalls)
        child.filterCalls(DirectCalls::filter(), channel[1]);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    stopForCheck = [&] {
        if (outcome.stoppedByCheck || outcome.timedOut)
            return;
        outcome.stoppedByCheck = true;
        outcome.untilMatched = checks.live() == RunChecks::Live::Matched;
        deadline.stop();
        glassTimer.stop();
        child.stop();
    };
    // The deadline no longer counts once the tree has ended, even if it
    // comes before the queued end below has run.
    QObject::connect(&child, &ChildProgram::ended, &deadline, &QTimer::stop);
    // Queued: a program that cannot start says so before the event loop
    // runs. Once it and all it started have ended, every transfer they made
    // has been answered: the module's state is the program's last word.
    QObject::connect(&child, &ChildProgram::ended, app.get(), [&](int status) {
        glassTimer.stop();
        outcome.programStatus = status;
        log.follow();
        const bool logWritten = log.finish();
        const bool framesWritten = frames.finish();
        QByteArray shown;
        LcdFrame glass;
        QVector<Verdict> verdicts;
        bus->inspect(options.line, options.address, [&](const sim::Lcd1602Module &m) {
            const std::map<int, std::uint64_t> unanswered = bus->unanswered(options.line);
            const ReportEntries entries = reportEntries(m, unanswered);
            if (checks.watchesLive())
                checks.see(timeline.finish(frames.states()), entries);
            if (!outcome.stoppedByCheck && checks.live() == RunChecks::Live::Matched)
                outcome.untilMatched = true;
            shown = options.jsonReport() ? reportJson(m, unanswered) : reportText(entries).toUtf8();
            glass = LcdFrame::capture(m);
            verdicts = checks.verdicts(m, entries);
        });
        const QStringList failures = RunChecks::failures(verdicts);
        outcome.checkFailed = !failures.isEmpty();
        const bool picturesWritten = pictures.finish(glass, outcome.checkFailed);
        outcome.outputFailed = !(logWritten && framesWritten && picturesWritten);
        const junit::Run run{QString::fromLocal8Bit(options.command.join(' ')), outcome.programStatus, outcome.status(),
                             outcome.timedOut, runClock.elapsed() / 1000.0};
        const bool junitWritten =
            writeAtEnd(junitFile, options.checks.junitFile, "JUnit file", junit::xml(verdicts, run));
        outcome.outputFailed = outcome.outputFailed || !junitWritten;
        if (options.jsonReport()) {
            QJsonObject object = QJsonDocument::fromJson(shown).object();
            object.insert(QStringLiteral("outcome"), outcome.json(verdicts));
            shown = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        }
        const bool reportWritten = writeAtEnd(report, options.reportFile, "report", shown);
        for (const QString &line : failures)
            fprintf(stderr, "%s\n", qPrintable(line));
        outcome.outputFailed = outcome.outputFailed || !reportWritten;
        app->exit(outcome.status());
    }, Qt::QueuedConnection);
    // At its wall time the run ends as on a signal.
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        fail(QStringLiteral("timed out after %1 s: ending the program and all it started").arg(options.timeoutMs / 1000.0));
        outcome.timedOut = true;
        child.stop();
    });
    if (options.timeoutMs > 0)
        deadline.start(std::max<qint64>(0, options.timeoutMs - runClock.elapsed()));
    const std::vector<int> pictureTimes = pictures.times();
    for (std::size_t i = 0; i < pictureTimes.size(); ++i)
        QTimer::singleShot(int(std::max<qint64>(0, pictureTimes[i] - runClock.elapsed())), Qt::PreciseTimer, app.get(),
                           [&, i] { pictures.take(i, glassNow(*bus, options.line, options.address)); });
    if (checks.watchesLive() || pictures.wantsFailure())
        glassTimer.start();
    // Closing the display ends the program on it, and all it started.
    if (window)
        QObject::connect(static_cast<QGuiApplication *>(app.get()), &QGuiApplication::lastWindowClosed, &child, &ChildProgram::stop);
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (catchTerminationSignals()) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [&] {
            char c;
            while (read(signalPipe[0], &c, 1) > 0) {
            }
            child.stop();
        });
    }
    child.run();
    if (directCalls) {
        close(channel[1]);
        if (!directCalls->receive(channel[0])) {
            fail(QStringLiteral("programs that bypass the preload do not reach the virtual line"
                                " (the kernel refused the filter)"));
            directCalls.reset();
        }
        close(channel[0]);
    }
    return app->exec();
}
