// SPDX-License-Identifier: MIT
// lcd1602-check: tells whether an LCD1602 module behind a PCF8574 backpack
// works, and what is wrong when it does not, by reading the module back
// through the backpack. A command-line program: it needs no display.
#include "checker.h"
#include "checkoptions.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    const CheckOptions options = CheckOptions::parse(argc, argv);
    switch (options.outcome) {
    case CheckOptions::Help:
        std::fputs(CheckOptions::usage(), stdout);
        return 0;
    case CheckOptions::Version:
        std::printf("lcd1602-check %s\n", LCD1602_VERSION);
        return 0;
    case CheckOptions::Error:
        std::fprintf(stderr, "lcd1602-check: %s; see 'lcd1602-check --help'\n", options.error.c_str());
        return 2;
    case CheckOptions::Run:
        break;
    }
    Checker checker(options);
    return checker.run();
}
