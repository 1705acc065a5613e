// SPDX-License-Identifier: MIT
// lcd1602-check: tells whether an LCD1602 module behind a PCF8574 backpack
// works, and what is wrong when it does not, by reading the module back
// through the backpack. A command-line program: it needs no display.
#include "checker.h"
#include "checkoptions.h"

int main(int argc, char *argv[])
{
    const CheckOptions options = CheckOptions::parse(argc, argv);
    if (options.request != Request::Run)
        return answerRequest("lcd1602-check", options.request, CheckOptions::usage(), options.error);
    Checker checker(options);
    return checker.run();
}
