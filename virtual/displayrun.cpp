// SPDX-License-Identifier: MIT
#include "displayrun.h"

#include "buswatch.h"
#include "displayreport.h"
#include "endfile.h"
#include "isolation.h"
#include "junitfile.h"
#include "lcdframe.h"
#include "virtualdisplay.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char PROGRAM[] = "lcd1602-virtual";

// Half the width of the typing tool's dialogs, and the room kept around the window.
constexpr int DIALOG_HALF_WIDTH = 340;
constexpr int MARGIN = 20;

int signalPipe[2] = {-1, -1};

void fail(const QString &message)
{
    fprintf(stderr, "%s: %s\n", PROGRAM, qPrintable(message));
}

// The calls past the preload whose time the system could not give, as
// the report says them: "3 calls, up to 412 us late".
QString arrivalText(const DirectCalls::Uncertainty &u)
{
    return QStringLiteral("%1 call%2, up to %3 us late")
        .arg(u.calls)
        .arg(u.calls == 1 ? "" : "s")
        .arg(qRound64(u.lateNs / 1000.0));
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

}  // namespace

// What the line showed when the program's tree had ended.
struct DisplayRun::AtEnd {
    QByteArray shown;           // the report, as text or JSON
    LcdFrame glass;             // the first module's
    QVector<Verdict> verdicts;
    DirectCalls::Uncertainty arrivals;  // the calls past the preload judged on arrival
};

DisplayRun::DisplayRun(const Options &options, sim::Bus &bus, RunChecks &checks, Pictures &pictures,
                       const QElapsedTimer &clock)
    : options(options), bus(bus), checks(checks), pictures(pictures), clock(clock),
      log(bus, options.line, options.address), frames(bus, options.line, options.address)
{
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
}

DisplayRun::~DisplayRun() = default;

bool DisplayRun::openFiles()
{
    if (!openAtEnd(report, options.reportFile, "report") || !pictures.open()
        || !openAtEnd(junitFile, options.checks.junitFile, "JUnit file"))
        return false;
    QString error;
    if (!options.logFile.isEmpty() && !log.open(options.logFile, &error)) {
        fail(QStringLiteral("cannot write the log %1: %2").arg(options.logFile, error));
        return false;
    }
    if (!options.framesFile.isEmpty() && !frames.open(options.framesFile, &error)) {
        fail(QStringLiteral("cannot write the frames %1: %2").arg(options.framesFile, error));
        return false;
    }
    // A state that the glass keeps counts once it has been held a while,
    // with or without transfers meanwhile.
    glassTimer.setInterval(int(GlassStates::SETTLE_TIME / 1000000));
    if (checks.watchesLive() || pictures.wantsFailure())
        frames.watch();
    QObject::connect(&glassTimer, &QTimer::timeout, [this] { watchGlass(); });
    return true;
}

LcdFrame DisplayRun::glassNow() const
{
    LcdFrame glass;
    bus.inspectModule(options.line, options.address, [&](const sim::DisplayModule &m) { glass = LcdFrame::capture(m); });
    return glass;
}

// The states the glass goes through, judged as they come where a check
// watches them; the run ends at once when --until or --fail-on is met.
void DisplayRun::watchGlass()
{
    if (!checks.watchesLive() && !pictures.wantsFailure())
        return;
    bool failedNow = false;
    inspectModules(bus, options, {}, [&](const std::vector<LineModule> &modules) {
        checks.see(timeline.follow(frames.states(), bus.now()), lineEntries(modules, bus.unanswered(options.line)));
        failedNow = !pictures.failureTaken() && checks.failedAlready(modules);
    });
    if (failedNow)
        pictures.failed(glassNow());
    if (checks.live() != RunChecks::Live::Going && child)
        stopForCheck();
}

void DisplayRun::follow()
{
    log.follow();
    frames.follow();
    watchGlass();
}

void DisplayRun::showGlass()
{
    if (options.headless) {
        watch = std::make_unique<BusWatch>(&bus);
        QObject::connect(watch.get(), &BusWatch::changed, [this] {
            watch->rearm();
            follow();
        });
        return;
    }
    std::vector<int> addresses;
    for (const Options::Module &m : options.modules)
        addresses.push_back(m.address);
    window = lineWindow(&bus, options.line, addresses);
    for (VirtualDisplay *display : window->findChildren<VirtualDisplay *>())
        QObject::connect(display, &VirtualDisplay::refreshed, [this] { follow(); });
    if (auto *only = qobject_cast<VirtualDisplay *>(window.get()))
        QObject::connect(only, &VirtualDisplay::refreshed, [this] { follow(); });
    placeBesideCentre(*window);
    window->show();
}

void DisplayRun::stopForCheck()
{
    if (outcome.stoppedByCheck || outcome.timedOut)
        return;
    outcome.stoppedByCheck = true;
    outcome.untilMatched = checks.live() == RunChecks::Live::Matched;
    deadline.stop();
    glassTimer.stop();
    child->stop();
}

// The node where any path to it leads in the namespace, and the calls
// that programs make past the preload answered here.
void DisplayRun::answerDirectCalls(const Program &started)
{
    const std::string node = bus.nodePath(options.line);
    const std::string socketPath = bus.callSocket(options.line);
    bool nodeShown = false;
    if (started.direct && started.isolated) {
        const std::string why = isolation::showNode(node, options.line);
        nodeShown = why.empty();
        if (!nodeShown)
            fail(QString::fromStdString(why));
    }
    if (started.direct && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) == 0)
        directCalls = std::make_unique<DirectCalls>(bus, options.line, node, socketPath, nodeShown);
}

void DisplayRun::makeChild(const Program &started)
{
    program = started.path;
    child = std::make_unique<ChildProgram>(program, options.command.mid(1), bus, started.preload);
    if (started.privateRuntime)
        child->leaveOut("XDG_RUNTIME_DIR");
    // A node of a group the user is not in refuses the program's opens, as
    // a Pi's root:i2c node with mode 0660 does, unless the program may
    // override file modes (root): the preload in the program says so, and
    // so do the calls answered here.
    if (options.outsideNodeGroup) {
        child->refuseNode(options.nodeGroup);
        if (directCalls)
            directCalls->refuseWithoutOverride();
    }
    if (directCalls)
        child->filterCalls(DirectCalls::filter(), channel[1]);
    // The deadline no longer counts once the tree has ended, even if it
    // comes before the queued end below has run.
    QObject::connect(child.get(), &ChildProgram::ended, &deadline, &QTimer::stop);
    // Queued: a program that cannot start says so before the event loop
    // runs. Once it and all it started have ended, every transfer they made
    // has been answered: the module's state is the program's last word.
    QObject::connect(child.get(), &ChildProgram::ended, QCoreApplication::instance(), [this](int status) { ended(status); },
                     Qt::QueuedConnection);
}

// The program ends, with all it started, at its wall time, when the window
// is closed and on a termination signal.
void DisplayRun::endOnRequest()
{
    QObject::connect(&deadline, &QTimer::timeout, [this] {
        fail(QStringLiteral("timed out after %1 s: ending the program and all it started").arg(options.timeoutMs / 1000.0));
        outcome.timedOut = true;
        child->stop();
    });
    if (window)
        QObject::connect(static_cast<QGuiApplication *>(QCoreApplication::instance()), &QGuiApplication::lastWindowClosed,
                         child.get(), &ChildProgram::stop);
    if (catchTerminationSignals()) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [this] {
            char c;
            while (read(signalPipe[0], &c, 1) > 0) {
            }
            child->stop();
        });
    }
}

// What comes at its time of the run, counted from its start: the deadline,
// the pictures, the glass's states judged, the buttons held down.
void DisplayRun::scheduleRun()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (options.timeoutMs > 0)
        deadline.start(std::max<qint64>(0, options.timeoutMs - clock.elapsed()));
    const std::vector<int> pictureTimes = pictures.times();
    for (std::size_t i = 0; i < pictureTimes.size(); ++i)
        QTimer::singleShot(int(std::max<qint64>(0, pictureTimes[i] - clock.elapsed())), Qt::PreciseTimer, app,
                           [this, i] { pictures.take(i, glassNow()); });
    if (checks.watchesLive() || pictures.wantsFailure())
        glassTimer.start();
    for (const Options::Press &p : options.presses) {
        QTimer::singleShot(p.atMs, app, [this, p] { bus.pressButton(options.line, p.address, p.button, true); });
        QTimer::singleShot(p.atMs + p.holdMs, app,
                           [this, p] { bus.pressButton(options.line, p.address, p.button, false); });
    }
}

// The filter's channel, once the program has installed the filter.
void DisplayRun::receiveDirectCalls()
{
    if (!directCalls)
        return;
    close(channel[1]);
    if (!directCalls->receive(channel[0])) {
        fail(QStringLiteral("programs that bypass the preload do not reach the virtual line"
                            " (the kernel refused the filter)"));
        directCalls.reset();
    }
    close(channel[0]);
}

void DisplayRun::start(const Program &started)
{
    answerDirectCalls(started);
    makeChild(started);
    endOnRequest();
    scheduleRun();
    child->run();
    receiveDirectCalls();
}

// Every module at once, while no transfer can change any of them.
DisplayRun::AtEnd DisplayRun::judgeAtEnd()
{
    AtEnd end;
    end.arrivals = directCalls ? directCalls->uncertainty() : DirectCalls::Uncertainty{};
    inspectModules(bus, options, {}, [&](const std::vector<LineModule> &modules) {
        const std::map<int, std::uint64_t> unanswered = bus.unanswered(options.line);
        ReportEntries entries = lineEntries(modules, unanswered);
        if (end.arrivals.calls)
            entries.push_back({QStringLiteral("judged-on-arrival"), arrivalText(end.arrivals)});
        if (checks.watchesLive())
            checks.see(timeline.finish(frames.states()), entries);
        if (!outcome.stoppedByCheck && checks.live() == RunChecks::Live::Matched)
            outcome.untilMatched = true;
        end.shown = options.jsonReport() ? lineJson(modules, unanswered) : reportText(entries).toUtf8();
        end.glass = LcdFrame::capture(*modules.front().module);
        end.verdicts = checks.verdicts(modules, entries);
    });
    return end;
}

// The JUnit file and the report, the outcome in a JSON report: false when
// one of them could not be written.
bool DisplayRun::writeVerdicts(const AtEnd &end)
{
    // The suite named after the command run, the typing tool where none was given.
    const QString command = options.command.isEmpty() ? QFile::decodeName(program)
                                                      : QString::fromLocal8Bit(options.command.join(' '));
    const junit::Run run{command, outcome.programStatus, outcome.status(), outcome.timedOut, clock.elapsed() / 1000.0};
    const bool junitWritten =
        writeAtEnd(junitFile, options.checks.junitFile, "JUnit file", junit::xml(end.verdicts, run));
    outcome.outputFailed = outcome.outputFailed || !junitWritten;
    QByteArray shown = end.shown;
    if (options.jsonReport()) {
        QJsonObject object = QJsonDocument::fromJson(shown).object();
        object.insert(QStringLiteral("outcome"), outcome.json(end.verdicts));
        if (end.arrivals.calls) {
            object.insert(QStringLiteral("judged-on-arrival"), qint64(end.arrivals.calls));
            object.insert(QStringLiteral("judged-on-arrival-late-us"), qRound64(end.arrivals.lateNs / 1000.0));
        }
        shown = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    return writeAtEnd(report, options.reportFile, "report", shown) && junitWritten;
}

void DisplayRun::ended(int status)
{
    glassTimer.stop();
    outcome.programStatus = status;
    log.follow();
    const bool logWritten = log.finish();
    const bool framesWritten = frames.finish();
    const AtEnd end = judgeAtEnd();
    const QStringList failures = RunChecks::failures(end.verdicts);
    outcome.checkFailed = !failures.isEmpty();
    const bool picturesWritten = pictures.finish(end.glass, outcome.checkFailed);
    outcome.outputFailed = !(logWritten && framesWritten && picturesWritten);
    const bool verdictsWritten = writeVerdicts(end);
    for (const QString &line : failures)
        fprintf(stderr, "%s\n", qPrintable(line));
    if (end.arrivals.calls && options.failOnViolation)
        fail(QStringLiteral("judged on arrival: %1; a violation among them may have gone unseen")
                 .arg(arrivalText(end.arrivals)));
    outcome.outputFailed = outcome.outputFailed || !verdictsWritten;
    QCoreApplication::exit(outcome.status());
}
