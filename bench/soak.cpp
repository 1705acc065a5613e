// SPDX-License-Identifier: MIT
// lcd1602-soak: the virtual display over a long session. The display driver
// sends what one keystroke in a full typing window sends (Clear Display,
// 2 x 40 characters, the cursor) over the simulated bus to the module that
// the virtual display's window shows, and the window takes it in; N times.
// Prints the resident memory and the time per refresh as the session goes on.
//
// Runs under umockdev-wrapper on Qt's offscreen platform (scripts/soak).
#include "sim/bus.h"
#include "i2c/pcf8574.h"
#include "lcd/hd44780.h"
#include "lcd/lcd1602.h"
#include "startup.h"
#include "timing.h"
#include "virtualdisplay.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int LINE = 1;
constexpr int ADDRESS = 0x27;
// Refreshes per row of the table; the times shown are the medians of a row.
constexpr int BLOCK = 100;

using bench::Clock;
using bench::median;
using bench::microsecondsSince;
using bench::residentMegabytes;

// Two full rows that differ from one keystroke to the next.
std::string window(int keystroke)
{
    std::string rows[2];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < hd44780::ROW_CELLS; ++c)
            rows[r] += char('A' + (keystroke + r * 7 + c) % 26);
    return rows[0] + "\n" + rows[1];
}

void usage(const char *program)
{
    fprintf(stderr,
            "Usage: %s [--refreshes N] [--bus-speed HZ]\n"
            "  --refreshes N  full-window keystrokes, each followed by a refresh of the\n"
            "                 virtual display (default 2000; at least %d)\n"
            "  --bus-speed HZ wire timing as lcd1602-virtual has it (default 100000);\n"
            "                 0: none, each byte taken as its request is answered\n",
            program, BLOCK);
    exit(2);
}

}  // namespace

int main(int argc, char *argv[])
{
    int refreshes = 2000;
    long busSpeed = 100000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--refreshes") && i + 1 < argc)
            refreshes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--bus-speed") && i + 1 < argc)
            busSpeed = std::atol(argv[++i]);
        else
            usage(argv[0]);
    }
    if (refreshes < BLOCK)
        usage(argv[0]);

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // The bus as lcd1602-virtual builds it.
    auto bus = sim::BusBuilder()
                   .line(LINE, "Virtual I2C adapter")
                   .display(LINE, ADDRESS)
                   .wireTiming(busSpeed)
                   .operationHistory(VirtualDisplay::OPERATION_HISTORY)
                   .journalLimit(0)
                   .build();
    VirtualDisplay display(bus.get(), LINE, ADDRESS);
    display.show();

    pcf8574 wire(LINE, ADDRESS);
    lcd1602 lcd(&wire);
    startup::switchOn(lcd);

    printf("%9s %12s %12s %14s\n", "refresh", "resident MB", "refresh us", "keystroke ms");
    std::vector<double> refreshUs, keystrokeUs;
    double residentAt100 = 0, residentAt700 = 0;
    double firstRefresh = 0, lastRefresh = 0;
    for (int n = 1; n <= refreshes; ++n) {
        Clock::time_point start = Clock::now();
        lcd.print(window(n));
        lcd.ddramaddress(hd44780::LINE2_ADDRESS + hd44780::ROW_CELLS - 1);
        keystrokeUs.push_back(microsecondsSince(start));

        start = Clock::now();
        display.refresh();
        app.processEvents();
        refreshUs.push_back(microsecondsSince(start));

        if (n == 100)
            residentAt100 = residentMegabytes();
        if (n == 700)
            residentAt700 = residentMegabytes();
        if (n % BLOCK == 0) {
            const double r = median(refreshUs);
            if (n == BLOCK)
                firstRefresh = r;
            lastRefresh = r;
            printf("%9d %12.1f %12.0f %14.1f\n", n, residentMegabytes(), r, median(keystrokeUs) / 1000);
            fflush(stdout);
            refreshUs.clear();
            keystrokeUs.clear();
        }
    }
    if (refreshes >= 700)
        printf("resident memory from refresh 100 to 700: %+.1f MB\n", residentAt700 - residentAt100);
    printf("time per refresh, last %d against first %d: %.2f\n", BLOCK, BLOCK, lastRefresh / firstRefresh);
    return 0;
}
