// SPDX-License-Identifier: MIT
#include "commandline.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Help, version, a bad command line and a display server that is
    // missing or cannot be reached end the program here, before Qt needs a
    // display.
    CommandLine options(argc, argv);
    options.checkDisplayServer();
    if (options.outcome() != CommandLine::Run)
        return options.finish();

    QApplication a(argc, argv);
    options.releaseDisplayServer();     // Qt's own connection is made
    return startup::run(a, options);
}
