// SPDX-License-Identifier: MIT
#ifndef STREAMFILE_H
#define STREAMFILE_H

#include "outputfile.h"

#include <QByteArray>
#include <QString>

// A file that lcd1602-virtual writes as the program runs, its log or its
// frames: opened (and emptied) in place, a symbolic link at its path
// refused. A write that fails is said at once, naming the file, and the
// file then stops.
class StreamFile
{
public:
    // `what` names the file in messages: "log", "frames".
    explicit StreamFile(const char *what) : what(what) {}

    // Opens the file; false, with the reason, if it cannot.
    bool open(const QByteArray &path, QString *error);
    bool isOpen() const { return file.isOpen(); }
    void write(const QByteArray &text);
    // Closes the file; false if any of it could not be written.
    bool finish();

private:
    void fail(const QString &error);

    const char *what;
    QByteArray name;
    OutputFile file;
    bool failed = false;
};

#endif
