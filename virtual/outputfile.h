// SPDX-License-Identifier: MIT
#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include <QByteArray>
#include <QString>

// A file that lcd1602-virtual writes, its report or its log. Where the path
// is a regular file, or nothing yet, the file is made anew and a symbolic
// link there is never followed: a file written at once at the end goes to
// a new file beside it, which then replaces whatever the path held (a file
// of no name until then, where the file system has them, so that none is
// left behind when this process is killed); a file that grows as it is
// written is opened in place, and a symbolic link at its path refused. A
// device, pipe or socket (/dev/null, a named pipe that something reads) is
// written in place, and a path that leads into this process's own
// descriptors (/dev/stdout, /dev/fd/N) to that descriptor.
class OutputFile
{
public:
    enum Mode {
        Replace,    // written at the end, renamed into place by finish()
        Grow,       // written as it grows
    };

    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    // Removes a new file that was never put in place.
    ~OutputFile();

    // Opens the file, or gives false with the reason in *error.
    bool open(const QByteArray &path, Mode mode, QString *error);
    bool isOpen() const { return fd >= 0; }
    // Writes all of `data`, or gives false with the reason.
    bool write(const QByteArray &data, QString *error);
    // Closes the file; a new file then replaces what the path held.
    bool finish(QString *error);

private:
    bool openInPlace(const QByteArray &file, QString *error);
    bool openBeside(const QByteArray &file, QString *error);
    bool openHidden(const QByteArray &file, QString *error);
    bool name(QString *error);

    int fd = -1;
    QByteArray path;
    QByteArray fresh;       // the new file beside `path`, until it replaces it
    bool unnamed = false;   // the new file has no name yet
};

#endif
