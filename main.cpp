// SPDX-License-Identifier: MIT
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    return startup::run(a);
}
