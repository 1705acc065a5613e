// SPDX-License-Identifier: MIT
#include "pictures.h"

#include "endfile.h"
#include "options.h"
#include "screenshot.h"

#include <cstdio>

// Collects copies of the glass while a program runs and writes them out as PNG files at its end.
// The constructor sets the paths and times, open() must come before finish(), and in between
// take() and failed() only store a frame in memory. Drawing and writing wait for finish().
Pictures::Pictures(const Options &options)
{
    end.path = options.screenshotFile;
    failure.path = options.checks.failureScreenshot;
    for (const CheckOptions::Picture &p : options.checks.pictures) {
        timed.push_back(std::make_unique<Picture>());
        timed.back()->path = p.file;
        timed.back()->ms = p.ms;
    }
}

Pictures::~Pictures() = default;

bool Pictures::open()
{
    if (!openAtEnd(end.file, end.path, "screenshot") || !openAtEnd(failure.file, failure.path, "screenshot"))
        return false;
    for (const auto &p : timed)
        if (!openAtEnd(p->file, p->path, "screenshot"))
            return false;
    return true;
}

std::vector<int> Pictures::times() const
{
    // Kept in the order of the options, unsorted, since take() uses the same index: with 3000 then
    // 1000, index 1 is the picture at 1000 ms.
    std::vector<int> ms;
    for (const auto &p : timed)
        ms.push_back(p->ms);
    return ms;
}

void Pictures::take(std::size_t index, const LcdFrame &glass)
{
    // The first glass stays; a repeated or out-of-range index changes nothing.
    if (index < timed.size() && !timed[index]->glass)
        timed[index]->glass = glass;
}

void Pictures::failed(const LcdFrame &glass)
{
    if (!failure.path.isEmpty() && !failure.glass)
        failure.glass = glass;
}

bool Pictures::write(Picture &picture, const LcdFrame &glass)
{
    // A picture whose file is not open counts as written, so it cannot make finish() fail.
    if (!picture.file.isOpen())
        return true;
    QString why;
    const QByteArray png = screenshot::png(picture.glass.value_or(glass), &why);
    if (png.isEmpty()) {
        fprintf(stderr, "lcd1602-virtual: cannot draw the screenshot %s: %s\n", picture.path.constData(),
                qPrintable(why));
        return false;
    }
    return writeAtEnd(picture.file, picture.path, "screenshot", png);
}

bool Pictures::finish(const LcdFrame &glass, bool anyFailed)
{
    bool written = write(end, glass);
    if (anyFailed)
        written = write(failure, glass) && written;
    // write() stands before && so that one failure does not keep the remaining pictures from being
    // written.
    for (const auto &p : timed)
        written = write(*p, glass) && written;
    return written;
}
