// SPDX-License-Identifier: MIT
#include "streamfile.h"

#include <cstdio>

// Passes text on to an OutputFile and remembers a failure, since write() returns nothing and the
// caller learns of it from finish().
bool StreamFile::open(const QByteArray &path, QString *error)
{
    name = path;
    return file.open(path, OutputFile::Grow, error);
}

void StreamFile::write(const QByteArray &text)
{
    QString error;
    if (file.isOpen() && !file.write(text, &error))
        fail(error);
}

bool StreamFile::finish()
{
    QString error;
    if (!file.finish(&error))
        fail(error);
    return !failed;
}

// Said once; the file then stops.
void StreamFile::fail(const QString &error)
{
    fprintf(stderr, "lcd1602-virtual: cannot write the %s %s: %s\n", what, name.constData(), qPrintable(error));
    // Outlasts the closing below, so a later finish() still returns false after a failed write.
    failed = true;
    QString ignored;
    file.finish(&ignored);
}
