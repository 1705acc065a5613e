// SPDX-License-Identifier: MIT
#ifndef PICTURES_H
#define PICTURES_H

#include "lcdframe.h"
#include "outputfile.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct Options;

// The pictures of the glass that a run asks for: --screenshot FILE when
// the program ends, each --screenshot FILE@SECONDS at that time of the run
// (or at the end, where the run ends sooner: the glass then stays as it
// is), and --screenshot-on-failure FILE at the first check that failed.
// Every file is opened before the program starts and written at the end.
class Pictures
{
public:
    explicit Pictures(const Options &options);
    ~Pictures();

    // Whether any picture is asked for: they are drawn on a Qt GUI platform.
    bool any() const { return !end.path.isEmpty() || !failure.path.isEmpty() || !timed.empty(); }
    // Opens the files; false, said on standard error, if one cannot be.
    bool open();
    // The times of the run, in ms, at which a picture is to be taken.
    std::vector<int> times() const;
    // The glass at the time of timed picture `index` of times().
    void take(std::size_t index, const LcdFrame &glass);
    // The glass where a check first failed; later failures keep it.
    void failed(const LcdFrame &glass);
    bool failureTaken() const { return failure.glass.has_value(); }
    bool wantsFailure() const { return !failure.path.isEmpty(); }
    // Writes them all, with the glass at the end for what was not taken; the
    // failure picture only where a check failed. False if one could not be.
    bool finish(const LcdFrame &glass, bool anyFailed);

private:
    struct Picture {
        QByteArray path;
        int ms = 0;
        OutputFile file;
        std::optional<LcdFrame> glass;
    };
    static bool write(Picture &picture, const LcdFrame &glass);

    Picture end;
    Picture failure;
    std::vector<std::unique_ptr<Picture>> timed;
};

#endif
