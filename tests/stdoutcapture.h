// SPDX-License-Identifier: MIT
#ifndef STDOUTCAPTURE_H
#define STDOUTCAPTURE_H

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

// Collects what the code under test prints on standard output (file
// descriptor 1) while the object lives; text() ends the capture.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        fflush(stdout);
        file = tmpfile();
        saved = dup(1);
        dup2(fileno(file), 1);
    }
    ~StdoutCapture() { text(); }

    QByteArray text()
    {
        if (file) {
            fflush(stdout);
            dup2(saved, 1);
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
    FILE *file = nullptr;
    int saved = -1;
    QByteArray captured;
};

#endif
