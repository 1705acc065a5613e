// SPDX-License-Identifier: MIT
#ifndef DISPLAYSERVER_H
#define DISPLAYSERVER_H

// Whether the display server that a program is given can be reached, asked
// before Qt is: Qt aborts (status 134, "Reinstalling the application may fix
// this problem") when it cannot connect, where a program should say in one
// line what is wrong and what to do. Both programs ask it.
#include <memory>
#include <string>

namespace displayserver {

enum class Status {
    Reachable,      // a server is there, or none is needed (the offscreen platform)
    NoneNamed,      // neither DISPLAY nor WAYLAND_DISPLAY is set
    Unreachable,    // one is named, and nothing answers there, or the name is none a client takes
};

struct Verdict {
    Status status;
    // For Unreachable, what was tried: "cannot reach the X server that
    // DISPLAY names, ':259' (No such file or directory)".
    std::string problem;
    // For Reachable, the connection that was made, held open while the
    // verdict (or a copy of it) lives: an X server that its last client
    // leaves resets, and drops a client that connected meanwhile, as Qt's
    // would right after the check. Let go of it once Qt has connected.
    std::shared_ptr<const int> connection;
    // The server that Qt is to open windows on, as a user would name it:
    // "the X server that DISPLAY names, ':0'"; empty for NoneNamed.
    std::string server;
};

// What Qt would connect to, from its platform (the -platform option, else
// QT_QPA_PLATFORM, else whichever of DISPLAY and WAYLAND_DISPLAY is set, X
// first) and the X server's name (the -display option, else DISPLAY) or
// the Wayland compositor's (WAYLAND_DISPLAY, in XDG_RUNTIME_DIR). Only a
// connection is made, nothing is sent; it stays open with the verdict. `platform` and `display` are the
// command line's, empty where it gives none.
Verdict check(const std::string &platform = std::string(), const std::string &display = std::string());

}  // namespace displayserver

#endif
