// SPDX-License-Identifier: MIT
// lcd1602-check: tells whether an LCD1602 module behind a PCF8574 backpack
// works, and what is wrong when it does not, by reading the module back
// through the backpack. A command-line program: it needs no display.
#include "checker.h"
#include "checkoptions.h"
#include "optiontext.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    const CheckOptions options = CheckOptions::parse(argc, argv);
    switch (options.outcome) {
    case CheckOptions::Help:
        std::fputs(CheckOptions::usage().c_str(), stdout);
        return 0;
    case CheckOptions::Version:
        std::fputs(optiontext::versionLine("lcd1602-check").c_str(), stdout);
        return 0;
    case CheckOptions::Error:
        std::fputs(optiontext::refusal("lcd1602-check", options.error).c_str(), stderr);
        return 2;
    case CheckOptions::Run:
        break;
    }
    Checker checker(options);
    return checker.run();
}
