// SPDX-License-Identifier: MIT
#ifndef PROGRAMSEARCH_H
#define PROGRAMSEARCH_H

#include "options.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The program to start: a COMMAND with a slash as it is, otherwise found on
// PATH; the typing tool beside this program, in the directory above it, or
// on PATH. Empty when there is none, with *error saying why and *status
// NOT_FOUND, or CANNOT_START for a path that is no executable file.
QByteArray findChildProgram(const QList<QByteArray> &command, const QString &ownDirectory, QString *error, int *status);

#endif
