// SPDX-License-Identifier: MIT
// lcd1602-virtual: a simulated LCD1602 module on a virtual I2C bus line,
// shown in a window or headless, with a program started on it under
// umockdev's preload. Its steps: the command line read and answered, the
// display server checked, the boundary set up, the program and the preload
// found, Qt started, the bus built, and the run (displayrun).
#include "arguments.h"
#include "devicecgroup.h"
#include "directcalls.h"
#include "i2cdevrules.h"
#include "displayrun.h"
#include "displayserver.h"
#include "isolation.h"
#include "options.h"
#include "pictures.h"
#include "preloadlibrary.h"
#include "processnamespace.h"
#include "programsearch.h"
#include "qtstart.h"
#include "runchecks.h"
#include "virtualdisplay.h"

#include "sim/bus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const char PROGRAM[] = "lcd1602-virtual";

void fail(const QString &message)
{
    fprintf(stderr, "%s: %s\n", PROGRAM, qPrintable(message));
}

// The command line read: the options, or the exit status of a refusal,
// --help or --version, which are answered here.
int readCommandLine(int argc, char *argv[], Options *options)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    *options = Options::parse(arguments);
    const Request request = requestOf(!options->error.isEmpty(), options->help, options->version);
    return answerRequest(PROGRAM, request, Options::usage().toLocal8Bit().toStdString(),
                         options->error.toLocal8Bit().toStdString());
}

// The window needs a display server: one line instead of Qt's abort. The
// check's connection is held until Qt has made its own. False, after
// saying so, when there is none to reach.
bool findDisplayServer(const Options &options, displayserver::Verdict *server)
{
    *server = {displayserver::Status::Reachable, std::string(), nullptr, std::string()};
    if (options.headless)
        return true;
    *server = displayserver::check();
    if (server->status == displayserver::Status::NoneNamed) {
        fail(QStringLiteral("no display server to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
                            "is set): give --headless to run without a window"));
        return false;
    }
    if (server->status == displayserver::Status::Unreachable) {
        fail(QStringLiteral("%1: give --headless to run without a window")
                 .arg(QString::fromLocal8Bit(server->problem.c_str())));
        return false;
    }
    return true;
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

// The program to run and the preload library: the exit status when one
// cannot be found, after saying why, else 0.
int findProgram(const Options &options, DisplayRun::Program *program)
{
    const QStringList ownDirectories = programDirectories();
    QString error;
    int notStarted = 0;
    program->path = findChildProgram(options.command, ownDirectories.value(0), &error, &notStarted);
    if (program->path.isEmpty()) {
        fail(error);
        return notStarted;
    }
    program->preload = findPreloadLibrary(ownDirectories, &error);
    if (program->preload.isEmpty()) {
        fail(error);
        return 1;
    }
    return 0;
}

// Qt's application: the command line belongs to the child, so Qt gets none
// of it. Headless, no platform is needed at all, unless for the pictures:
// those are drawn on Qt's offscreen platform. A server that took the
// connection may still be one Qt cannot use: that ends the display with
// one line (StartGuard).
std::unique_ptr<QCoreApplication> startQt(char *program, const Options &options, bool pictures,
                                          const displayserver::Verdict &server,
                                          std::unique_ptr<QTemporaryDir> *runtimeDir)
{
    static char platformOption[] = "-platform", offscreen[] = "offscreen";
    static char *qtArgv[] = {nullptr, platformOption, offscreen, nullptr};
    static int qtArgc = 1;
    qtArgv[0] = program;
    qtArgc = options.headless && pictures ? 3 : 1;
    if (options.headless && !pictures)
        return std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    *runtimeDir = runtimeDirectory();
    displayserver::StartGuard qtStart(PROGRAM, server.server.empty() ? "the offscreen platform" : server.server,
                                      "give --headless to run without a window");
    auto gui = std::make_unique<QApplication>(qtArgc, qtArgv);
    qtStart.release();
    gui->setQuitOnLastWindowClosed(false);
    return gui;
}

// The virtual line with its modules, its other devices and its fault;
// null, after saying why, where the system refuses it.
std::unique_ptr<sim::Bus> buildBus(const Options &options)
{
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
        return builder.build();
    } catch (const std::runtime_error &e) {
        fail(QStringLiteral("cannot set up the virtual bus: %1").arg(QString::fromLocal8Bit(e.what())));
        return nullptr;
    }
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
    Options options;
    const int answered = readCommandLine(argc, argv, &options);
    if (answered >= 0)
        return answered;
    displayserver::Verdict server;
    if (!findDisplayServer(options, &server))
        return 1;

    raiseDescriptorLimit();
    DisplayRun::Program program;
    if (!keepOffRealBuses(options.isolation, &program.isolated, &program.direct))
        return 1;
    if (const int notFound = findProgram(options, &program))
        return notFound;
    RunChecks checks;
    QString error;
    if (!checks.prepare(options, &error)) {
        fail(error);
        return 2;
    }
    Pictures pictures(options);

    std::unique_ptr<QTemporaryDir> runtimeDir;
    const std::unique_ptr<QCoreApplication> app = startQt(argv[0], options, pictures.any(), server, &runtimeDir);
    server.connection.reset();
    program.privateRuntime = runtimeDir != nullptr;
    const std::unique_ptr<sim::Bus> bus = buildBus(options);
    if (!bus)
        return 1;

    DisplayRun run(options, *bus, checks, pictures, runClock);
    if (!run.openFiles())
        return 1;
    run.showGlass();
    run.start(program);
    return app->exec();
}
