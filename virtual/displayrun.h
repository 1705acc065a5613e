// SPDX-License-Identifier: MIT
#ifndef DISPLAYRUN_H
#define DISPLAYRUN_H

// One run of lcd1602-virtual once its bus is built: the files opened before
// the program starts, the glass shown in a window or followed headless and
// judged as it changes, the program started with the boundary around it
// and ended on a check, a deadline, a signal or the window closed, and at
// its end the log, the frames, the pictures, the JUnit file and the report
// written and the exit status given to the event loop.
#include "childprogram.h"
#include "directcalls.h"
#include "framesfile.h"
#include "glasstimeline.h"
#include "logfile.h"
#include "options.h"
#include "outputfile.h"
#include "pictures.h"
#include "runchecks.h"
#include "runoutcome.h"

#include "sim/bus.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <memory>

class BusWatch;
class LcdFrame;

class DisplayRun
{
public:
    // The program that the run starts and what the boundary around it has.
    struct Program {
        QByteArray path;
        QString preload;            // the display's own preload library
        bool isolated = false;      // the machine's own nodes are hidden from it
        bool direct = false;        // its calls past the preload can be answered
        bool privateRuntime = false;    // XDG_RUNTIME_DIR is the display's own, kept from the program
    };

    // `clock` counts the run's wall time from the start of the process.
    DisplayRun(const Options &options, sim::Bus &bus, RunChecks &checks, Pictures &pictures,
               const QElapsedTimer &clock);
    ~DisplayRun();

    // Every file is opened before the program starts, so that a test learns
    // at once that it would get none: false, after saying why, if one fails.
    bool openFiles();
    // The window on the line's modules, or headless the bus watch.
    void showGlass();
    // Starts the program; the event loop then runs until its tree has ended.
    void start(const Program &program);

private:
    void watchGlass();
    void follow();
    void stopForCheck();
    void answerDirectCalls(const Program &program);
    void makeChild(const Program &program);
    void endOnRequest();
    void scheduleRun();
    void receiveDirectCalls();
    void ended(int status);
    struct AtEnd;
    AtEnd judgeAtEnd();
    bool writeVerdicts(const AtEnd &end);
    LcdFrame glassNow() const;

    const Options &options;
    sim::Bus &bus;
    RunChecks &checks;
    Pictures &pictures;
    const QElapsedTimer &clock;
    QByteArray program;
    OutputFile report, junitFile;
    LogFile log;
    FramesFile frames;
    GlassTimeline timeline;
    RunOutcome outcome;
    QTimer glassTimer;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<BusWatch> watch;
    std::unique_ptr<DirectCalls> directCalls;
    int channel[2] = {-1, -1};
    std::unique_ptr<ChildProgram> child;
    QTimer deadline;
    std::unique_ptr<QSocketNotifier> signalNotifier;
};

#endif
