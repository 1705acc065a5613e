// SPDX-License-Identifier: MIT
#include "commandline.h"
#include "qtstart.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Help, version, a bad command line and a display server that is
    // missing, cannot be reached or is misnamed end the program here,
    // before Qt needs a display.
    CommandLine options(argc, argv);
    options.checkDisplayServer();
    if (options.outcome() != CommandLine::Run)
        return options.finish();

    // A server that took the connection may still be one Qt cannot use.
    displayserver::StartGuard qtStart("lcd1602-typing", options.displayServer(),
                                      "windows need a desktop session, on the Pi's desktop or over ssh -X");
    QApplication a(argc, argv);
    qtStart.release();
    options.releaseDisplayServer();     // Qt's own connection is made
    return startup::run(a, options);
}
