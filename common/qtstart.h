// SPDX-License-Identifier: MIT
#ifndef QTSTART_H
#define QTSTART_H

// Qt's start on a display server, with one line instead of its abort. A
// server that takes the connection may still be one Qt cannot use (a screen
// number it lacks, a socket that is no Wayland compositor's, a platform
// plugin that is not installed): Qt then says so in several lines and
// aborts (status 134). While a StartGuard lives, Qt's messages are held
// back; should Qt give up, the program says in one line what it could not
// open windows on and why, and ends with status 1. Once the application
// object is made, release() lets the held messages out as Qt gave them.
#include <string>

namespace displayserver {

class StartGuard
{
public:
    // `program` names the program in its line, `server` what it opens its
    // windows on ("the X server that DISPLAY names, ':0'"), `advice` what
    // to do, the line's last part.
    StartGuard(const std::string &program, const std::string &server, const std::string &advice);
    ~StartGuard();
    StartGuard(const StartGuard &) = delete;
    StartGuard &operator=(const StartGuard &) = delete;

    void release();

private:
    bool active = true;
};

}  // namespace displayserver

#endif
