// SPDX-License-Identifier: MIT
#ifndef STDOUTCAPTURE_H
#define STDOUTCAPTURE_H

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

// Collects what the code under test prints on standard output (file
// descriptor 1), or on the stream given (stderr), while the object lives;
// text() ends the capture.
class StdoutCapture
{
public:
    explicit StdoutCapture(FILE *stream = stdout) : stream(stream), fd(fileno(stream))
    {
        fflush(stream);
        file = tmpfile();
        saved = dup(fd);
        dup2(fileno(file), fd);
    }
    ~StdoutCapture() { text(); }

    QByteArray text()
    {
        if (file) {
            fflush(stream);
            dup2(saved, fd);
            close(saved);
            rewind(file);
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, file)) > 0)
                captured.append(buf, int(n));
            fclose(file);
            file = nullptr;
        }
        return captured;
    }

private:
    FILE *stream;
    int fd;
    FILE *file = nullptr;
    int saved = -1;
    QByteArray captured;
};

#endif
