// SPDX-License-Identifier: MIT
// lcd1602-virtual: a simulated LCD1602 module on a virtual I2C bus line,
// shown in a window or headless, with a program started on it under
// umockdev's preload.
#include "buswatch.h"
#include "displayserver.h"
#include "qtstart.h"
#include "childprogram.h"
#include "directcalls.h"
#include "i2cdevrules.h"
#include "displayreport.h"
#include "devicecgroup.h"
#include "endfile.h"
#include "glasstimeline.h"
#include "isolation.h"
#include "junitfile.h"
#include "processnamespace.h"
#include "framesfile.h"
#include "lcdframe.h"
#include "logfile.h"
#include "options.h"
#include "optiontext.h"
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
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Half the width of the typing tool's dialogs, and the room kept around the window.
constexpr int DIALOG_HALF_WIDTH = 340;
constexpr int MARGIN = 20;


const char PROGRAM[] = "lcd1602-virtual";

void fail(const QString &message)
{
    fprintf(stderr, "%s: %s\n", PROGRAM, qPrintable(message));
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
// and cannot be had whole. Where a layer of it cannot be had, one line
// says which. Past the PID namespace this process is the display inside
// it; the one the user started stays outside until it ends.
bool keepOffRealBuses(Options::Isolation mode, bool *isolated, bool *direct)
{
    *isolated = *direct = false;
    if (mode == Options::Isolation::Off)
        return true;
    // The tests' stand-in for a real bus, which the display then refuses
    // as one (it can only refuse more).
    i2cdev_take_as_bus(getenv(I2CDEV_BUS_STAND_IN));
    for (const std::string &line : isolation::closeOutsideDescriptors())
        fail(QString::fromStdString(line));
    std::string why = isolation::hideRealNodes();
    *isolated = why.empty();
    std::string directWhy;
    *direct = DirectCalls::available(&directWhy);
    // Root's layers: a device cgroup, and the namespace of processes that
    // it and a user's namespace allow alike.
    std::string cgroupWhy;
    const std::string cgroup = geteuid() == 0 ? devicecgroup::make(&cgroupWhy) : std::string();
    bool limited = false;
    std::string processWhy = *isolated ? processnamespace::enter(cgroup, &cgroupWhy, &limited)
                                       : std::string("without a mount namespace, no /proc of its own");
    if (limited) {
        fail(QStringLiteral("cannot start a process (the limit of processes or of memory is reached)"));
        exit(1);
    }
    if (!processWhy.empty() && !cgroup.empty())
        cgroupWhy = devicecgroup::join(cgroup);
    QStringList missing;
    if (!*isolated)
        missing << QStringLiteral("the machine's own I2C nodes stay visible to the program (%1)")
                       .arg(QString::fromStdString(why));
    if (!*direct)
        missing << QStringLiteral("programs that bypass the preload do not reach the virtual line (%1)")
                       .arg(QString::fromStdString(directWhy));
    if (geteuid() == 0 && !cgroupWhy.empty())
        missing << QStringLiteral("no device cgroup keeps the machine's I2C buses from the program (%1)")
                       .arg(QString::fromStdString(cgroupWhy));
    if (!processWhy.empty() && *isolated)
        missing << QStringLiteral("the program sees the machine's other processes (%1)")
                       .arg(QString::fromStdString(processWhy));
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
    bus.inspectModule(line, address, [&](const sim::DisplayModule &m) { glass = LcdFrame::capture(m); });
    return glass;
}

// Lets `look` see every module on the line together: the bus's lock is
// held from the first to the last (inspection nests).
void inspectModules(const sim::Bus &bus, const Options &options, std::vector<LineModule> seen,
                    const std::function<void(const std::vector<LineModule> &)> &look)
{
    if (seen.size() == options.modules.size()) {
        look(seen);
        return;
    }
    const int address = options.modules[seen.size()].address;
    bus.inspectModule(options.line, address, [&](const sim::DisplayModule &m) {
        seen.push_back({address, &m});
        inspectModules(bus, options, seen, look);
    });
}

// What ends the display where it cannot go on (a thread or memory that the
// system's limits refuse): one line and status 1 instead of an abort.
[[noreturn]] void cannotGoOn()
{
    std::string why = "an unknown error";
    try {
        if (std::exception_ptr e = std::current_exception())
            std::rethrow_exception(e);
    } catch (const std::system_error &e) {
        why = e.code() == std::errc::resource_unavailable_try_again
                  ? std::string("cannot start a thread (the limit of processes or of memory is reached)")
                  : e.what();
    } catch (const std::bad_alloc &) {
        why = "out of memory";
    } catch (const std::exception &e) {
        why = e.what();
    } catch (...) {
    }
    fflush(stdout);
    fprintf(stderr, "lcd1602-virtual: %s\n", why.c_str());
    _exit(1);
}

}  // namespace

int main(int argc, char *argv[])
{
    std::set_terminate(cannotGoOn);
    // The run's wall time counts from here, for --timeout and the pictures at their times.
    QElapsedTimer runClock;
    runClock.start();
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    Options options = Options::parse(arguments);
    if (!options.error.isEmpty()) {
        fputs(optiontext::refusal(PROGRAM, options.error.toLocal8Bit().toStdString()).c_str(), stderr);
        return 2;
    }
    if (options.help) {
        fputs(qPrintable(Options::usage()), stdout);
        return 0;
    }
    if (options.version) {
        fputs(optiontext::versionLine(PROGRAM).c_str(), stdout);
        return 0;
    }
    // The window needs a display server: one line instead of Qt's abort.
    // The check's connection is held until Qt has made its own.
    displayserver::Verdict server{displayserver::Status::Reachable, std::string(), nullptr, std::string()};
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
        // A server that took the connection may still be one Qt cannot use.
        displayserver::StartGuard qtStart("lcd1602-virtual", server.server.empty() ? "the offscreen platform" : server.server,
                                          "give --headless to run without a window");
        auto gui = std::make_unique<QApplication>(qtArgc, qtArgv);
        qtStart.release();
        gui->setQuitOnLastWindowClosed(false);
        app = std::move(gui);
    }
    server.connection.reset();

    std::unique_ptr<sim::Bus> bus;
    try {
        sim::BusBuilder builder;
        builder.forChildProcesses()
            .line(options.line, "Virtual I2C adapter")
            .wireTiming(options.busSpeed)
            .operationHistory(VirtualDisplay::OPERATION_HISTORY)
            .journalLimit(0);
        for (const Options::Module &m : options.modules)
            builder.module(options.line, m.address, m.setup, m.ledAddress);
        for (int device : options.devices) {
            const auto read = options.deviceReads.find(device);
            builder.device(options.line, device, read == options.deviceReads.end() ? 0xFF : read->second);
        }
        if (options.busFault == Options::BusFault::Timeout)
            builder.failTransfers(options.line, ETIMEDOUT);
        else if (options.busFault == Options::BusFault::Io)
            builder.failTransfers(options.line, EIO);
        else if (options.busFault == Options::BusFault::SdaLow)
            builder.holdSdaLow(options.line);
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
        inspectModules(*bus, options, {}, [&](const std::vector<LineModule> &modules) {
            checks.see(timeline.follow(frames.states(), bus->now()), lineEntries(modules, bus->unanswered(options.line)));
            failedNow = !pictures.failureTaken() && checks.failedAlready(modules);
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

    std::unique_ptr<QWidget> window;
    std::unique_ptr<BusWatch> watch;
    if (options.headless) {
        watch = std::make_unique<BusWatch>(bus.get());
        QObject::connect(watch.get(), &BusWatch::changed, [&] {
            watch->rearm();
            follow();
        });
    } else {
        std::vector<int> addresses;
        for (const Options::Module &m : options.modules)
            addresses.push_back(m.address);
        window = lineWindow(bus.get(), options.line, addresses);
        for (VirtualDisplay *display : window->findChildren<VirtualDisplay *>())
            QObject::connect(display, &VirtualDisplay::refreshed, follow);
        if (auto *only = qobject_cast<VirtualDisplay *>(window.get()))
            QObject::connect(only, &VirtualDisplay::refreshed, follow);
        placeBesideCentre(*window);
        window->show();
    }

    // The node where any path to it leads in the namespace, and the calls
    // that programs make past the preload answered here.
    const std::string node = bus->nodePath(options.line);
    const std::string socketPath = bus->callSocket(options.line);
    std::unique_ptr<DirectCalls> directCalls;
    int channel[2] = {-1, -1};
    bool nodeShown = false;
    if (direct && isolated) {
        const std::string why = isolation::showNode(node, options.line);
        nodeShown = why.empty();
        if (!nodeShown)
            fail(QString::fromStdString(why));
    }
    if (direct && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) == 0)
        directCalls = std::make_unique<DirectCalls>(*bus, options.line, node, socketPath, nodeShown);

    ChildProgram child(program, options.command.mid(1), *bus, preload);
    if (runtimeDir)
        child.leaveOut("XDG_RUNTIME_DIR");
    // A node of a group the user is not in refuses the program's opens, as
    // a Pi's root:i2c node with mode 0660 does, unless the program may
    // override file modes (root): the preload in the program says so, and
    // so do the calls answered here.
    if (options.outsideNodeGroup) {
        child.refuseNode(options.nodeGroup);
        if (directCalls)
            directCalls->refuseWithoutOverride();
    }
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
        // Every module at once, while no transfer can change any of them.
        const auto atEnd = [&](const std::vector<LineModule> &modules) {
            const std::map<int, std::uint64_t> unanswered = bus->unanswered(options.line);
            const ReportEntries entries = lineEntries(modules, unanswered);
            if (checks.watchesLive())
                checks.see(timeline.finish(frames.states()), entries);
            if (!outcome.stoppedByCheck && checks.live() == RunChecks::Live::Matched)
                outcome.untilMatched = true;
            shown = options.jsonReport() ? lineJson(modules, unanswered) : reportText(entries).toUtf8();
            glass = LcdFrame::capture(*modules.front().module);
            verdicts = checks.verdicts(modules, entries);
        };
        inspectModules(*bus, options, {}, atEnd);
        const QStringList failures = RunChecks::failures(verdicts);
        outcome.checkFailed = !failures.isEmpty();
        const bool picturesWritten = pictures.finish(glass, outcome.checkFailed);
        outcome.outputFailed = !(logWritten && framesWritten && picturesWritten);
        // The suite named after the command run, the typing tool where none was given.
        const QString command = options.command.isEmpty() ? QFile::decodeName(program)
                                                          : QString::fromLocal8Bit(options.command.join(' '));
        const junit::Run run{command, outcome.programStatus, outcome.status(), outcome.timedOut,
                             runClock.elapsed() / 1000.0};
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
    // The buttons held down on the run's timeline, counted from its start.
    for (const Options::Press &p : options.presses) {
        QTimer::singleShot(p.atMs, app.get(), [&bus, &options, p] { bus->pressButton(options.line, p.address, p.button, true); });
        QTimer::singleShot(p.atMs + p.holdMs, app.get(),
                           [&bus, &options, p] { bus->pressButton(options.line, p.address, p.button, false); });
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
