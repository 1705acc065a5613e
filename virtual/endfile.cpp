// SPDX-License-Identifier: MIT
#include "endfile.h"

#include <cstdio>

namespace {

void fail(const char *what, const QByteArray &path, const QString &error)
{
    fprintf(stderr, "lcd1602-virtual: cannot write the %s %s: %s\n", what, path.constData(), qPrintable(error));
}

}  // namespace

// Takes an empty path as "no such file wanted": that succeeds and leaves `file` unopened, so a
// caller need not ask first whether the option was given.
bool openAtEnd(OutputFile &file, const QByteArray &path, const char *what)
{
    QString error;
    if (path.isEmpty() || file.open(path, OutputFile::Replace, &error))
        return true;
    fail(what, path, error);
    return false;
}

bool writeAtEnd(OutputFile &file, const QByteArray &path, const char *what, const QByteArray &content)
{
    QString error;
    // A file that was never opened counts as written. `finish` runs only after a successful
    // `write`.
    if (!file.isOpen() || (file.write(content, &error) && file.finish(&error)))
        return true;
    fail(what, path, error);
    return false;
}
