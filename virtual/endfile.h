// SPDX-License-Identifier: MIT
#ifndef ENDFILE_H
#define ENDFILE_H

#include "outputfile.h"

#include <QByteArray>
#include <QString>

// A file written once the program has ended (the report, a picture, the
// JUnit file), opened before it starts so that a test learns at once that
// it would get none: a new file, which replaces the one at its path when
// it is complete. Each says on standard error what went wrong, naming the
// file as `what`: "report", "screenshot".
bool openAtEnd(OutputFile &file, const QByteArray &path, const char *what);
bool writeAtEnd(OutputFile &file, const QByteArray &path, const char *what, const QByteArray &content);

#endif
