// SPDX-License-Identifier: MIT
// lcd1602-bench: what the display path costs per keystroke, against the
// floor that the display protocol sets (the sum of the waits it requires).
//
// The expander's transfers are answered in memory (memorybus.cpp), so the
// wall time is the program's own cost plus its waits. The expander's device
// file is opened on the simulated bus, which only serves that open and the
// address selection: run under umockdev-wrapper (scripts/bench does).
#include "sim/bus.h"
#include "i2c/pcf8574.h"
#include "lcd/lcd1602.h"
#include "lcd/hd44780.h"
#include "lcd1602dialog.h"
#include "memorybus.h"
#include "startup.h"
#include "timing.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int LINE = 1;
constexpr int ADDRESS = 0x27;

// One SMBus Send Byte: start, 7-bit address and R/W, ack, data byte, ack,
// stop: 20 bit times, 10 us each at 100 kHz and 2.5 us at 400 kHz.
constexpr double SEND_BYTE_US_100KHZ = 20 * 10.0;
constexpr double SEND_BYTE_US_400KHZ = 20 * 2.5;

using bench::Clock;
using bench::median;
using bench::microsecondsSince;

struct Measurement {
    std::size_t transactions = 0;
    long long floorUs = 0;
    double wallUs = 0;          // median over the runs
};

// Runs `step` once to warm up, then `runs` times timed. Transactions and
// waits are those of one run; every run must make the same.
Measurement measure(int runs, const std::function<void()> &step)
{
    step();
    Measurement m;
    std::vector<double> walls;
    for (int r = 0; r < runs; ++r) {
        bench::clearRecord();
        const Clock::time_point start = Clock::now();
        step();
        walls.push_back(microsecondsSince(start));
        if (r > 0 && (m.transactions != bench::sentBytes().size() || m.floorUs != bench::statedWaitMicroseconds()))
            throw std::runtime_error("runs of one case differ in their transactions or waits");
        m.transactions = bench::sentBytes().size();
        m.floorUs = bench::statedWaitMicroseconds();
    }
    m.wallUs = median(walls);
    return m;
}

// One keystroke that moves the editor's cursor: alternately to `a` and to
// `b`, so that every run emits the cursor move that starts the mirroring.
std::function<void()> cursorMoves(QTextEdit *edit, int a, int b)
{
    auto atA = std::make_shared<bool>(false);
    return [edit, a, b, atA]() {
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(*atA ? b : a);
        *atA = !*atA;
        edit->setTextCursor(cursor);
    };
}

void printDisplayRow(const char *name, const Measurement &m)
{
    const double floor = double(m.floorUs);
    std::printf("%-28s %12zu %10.0f %10.0f %8.3f %12.0f %12.0f\n", name, m.transactions, floor, m.wallUs,
                m.wallUs / floor, floor + m.transactions * SEND_BYTE_US_100KHZ,
                floor + m.transactions * SEND_BYTE_US_400KHZ);
}

// A text of `bytes` ASCII characters in lines of 63 letters, ending in a letter.
QString textOfSize(int bytes)
{
    QString text(bytes, QLatin1Char('a'));
    for (int i = 63; i < bytes - 1; i += 64)
        text[i] = QLatin1Char('\n');
    return text;
}

QString letters(int count, char first)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QLatin1Char(char(first + i % 26));
    return s;
}

// The process's CPU time so far, user and system, in seconds.
double cpuSeconds()
{
    rusage use;
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The event loop left to itself for `ms` milliseconds: the CPU it used, in
// percent of one core.
double idlePercent(QApplication &app, int ms)
{
    const double before = cpuSeconds();
    QTimer::singleShot(ms, &app, &QApplication::quit);
    app.exec();
    return (cpuSeconds() - before) * 100000.0 / ms;
}

// One key typed into the editor, as the window gets it, and the event loop
// run until it is drawn.
void typeKey(QApplication &app, QTextEdit *edit)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
    app.processEvents();
}

void usage(const char *program)
{
    std::fprintf(stderr,
                 "Usage: %s [--runs N] [--timer-slack NS]\n"
                 "  --runs N          timed runs per case (default 21); the median is shown\n"
                 "  --timer-slack NS  set this thread's timer slack before measuring\n",
                 program);
}

}  // namespace

int main(int argc, char *argv[])
{
    int runs = 21;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--timer-slack") && i + 1 < argc) {
            if (prctl(PR_SET_TIMERSLACK, std::strtoul(argv[++i], nullptr, 10), 0, 0, 0) != 0) {
                std::perror("PR_SET_TIMERSLACK");
                return 1;
            }
        } else {
            usage(argv[0]);
            return 2;
        }
    }
    if (runs < 1) {
        usage(argv[0]);
        return 2;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    std::unique_ptr<sim::Bus> bus;
    try {
        bus = sim::BusBuilder().line(LINE, "Benchmark line").display(LINE, ADDRESS).build();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    pcf8574 wire(LINE, ADDRESS);
    if (!wire.get_isconnected())
        return 1;
    lcd1602 lcd(&wire);

    LCD1602Dialog dialog;
    QTextEdit *edit = dialog.findChild<QTextEdit *>("textEdit");
    if (!edit) {
        std::fprintf(stderr, "the typing window has no editor\n");
        return 1;
    }
    dialog.show();
    QApplication::processEvents();

    std::printf("lcd1602-bench: %d timed runs per case, median shown; timer slack %d ns\n", runs,
                prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    std::printf("Transfers answered in memory. Bus estimates: floor + transactions x one Send Byte "
                "(20 bit times: %.0f us at 100 kHz, %.0f us at 400 kHz).\n\n",
                SEND_BYTE_US_100KHZ, SEND_BYTE_US_400KHZ);
    std::printf("%-28s %12s %10s %10s %8s %12s %12s\n", "case", "transactions", "floor us", "wall us",
                "wall/fl", "100 kHz us", "400 kHz us");

    lcd.init();
    dialog.SetLCD(&lcd);

    // The keystroke moves the cursor within row 0 of a window of two full rows.
    edit->setPlainText(letters(hd44780::ROW_CELLS, 'a') + "\n" + letters(hd44780::ROW_CELLS, 'n'));
    printDisplayRow("window 2 x 40 (keystroke)", measure(runs, cursorMoves(edit, 10, 11)));

    edit->setPlainText("a");
    printDisplayRow("window of 1 character", measure(runs, cursorMoves(edit, 0, 1)));

    dialog.SetLCD(nullptr);
    printDisplayRow("init", measure(runs, [&lcd]() { lcd.init(); }));

    // Start-up's own: on with cursor and blink, and the splash.
    printDisplayRow("start-up bring-up", measure(runs, [&lcd]() { startup::bringUp(lcd); }));

    std::printf("\nOne mirroring step without a display (cursor moves on the last line):\n");
    std::printf("%-12s %10s %14s\n", "text", "lines", "step us");
    const struct {
        const char *name;
        int bytes;
    } sizes[] = {{"1 KB", 1 << 10}, {"100 KB", 100 << 10}, {"1 MB", 1 << 20}, {"4 MB", 4 << 20}};
    for (const auto &size : sizes) {
        const QString text = textOfSize(size.bytes);
        edit->setPlainText(text);
        const Measurement m = measure(runs, cursorMoves(edit, size.bytes - 1, size.bytes - 2));
        std::printf("%-12s %10d %14.0f\n", size.name, text.count(QLatin1Char('\n')) + 1, m.wallUs);
    }
    edit->clear();

    // A paste as the user makes it, through the clipboard, without a
    // display: the editor's own work and the mirroring, and what the window
    // costs afterwards while it sits idle and for each key typed.
    std::printf("\nA paste into the typing window, without a display (idle: 3 s; keys: median of %d):\n", runs);
    std::printf("%-22s %10s %10s %10s %10s %10s\n", "text", "lines", "paste ms", "idle cpu %", "key ms",
                "memory MB");
    const struct {
        const char *name;
        int bytes;
        bool oneLine;
    } pastes[] = {{"100 KB on one line", 100 << 10, true}, {"1 MB on one line", 1 << 20, true},
                  {"1 MB in lines of 64", 1 << 20, false}};
    for (const auto &paste : pastes) {
        edit->clear();
        app.processEvents();
        const QString text = paste.oneLine ? QString(paste.bytes, QLatin1Char('a')) : textOfSize(paste.bytes);
        QApplication::clipboard()->setText(text);
        const Clock::time_point start = Clock::now();
        edit->paste();
        app.processEvents();
        const double pasteMs = microsecondsSince(start) / 1000;
        const double idle = idlePercent(app, 3000);
        std::vector<double> keys;
        for (int r = 0; r < runs; ++r) {
            const Clock::time_point key = Clock::now();
            typeKey(app, edit);
            keys.push_back(microsecondsSince(key) / 1000);
        }
        std::printf("%-22s %10d %10.0f %10.1f %10.1f %10ld\n", paste.name, text.count(QLatin1Char('\n')) + 1,
                    pasteMs, idle, median(keys), long(bench::residentMegabytes()));
    }
    edit->clear();

    std::printf("\nThe driver's waits, each made %d times (us):\n", runs);
    std::printf("%-10s %10s %10s %10s\n", "stated", "shortest", "median", "longest");
    for (unsigned stated : {3u, 5u, 50u, 150u, 5000u}) {
        std::vector<double> lasted;
        for (int r = 0; r < runs; ++r) {
            const Clock::time_point start = Clock::now();
            hd44780::timedWait(stated);
            lasted.push_back(microsecondsSince(start));
        }
        std::printf("%-10u %10.1f %10.1f %10.1f\n", stated, *std::min_element(lasted.begin(), lasted.end()),
                    median(lasted), *std::max_element(lasted.begin(), lasted.end()));
    }
    return 0;
}
