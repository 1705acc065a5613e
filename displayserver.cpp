// SPDX-License-Identifier: MIT
#include "displayserver.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace displayserver {

namespace {

// A remote X server that does not answer within this is taken as not there.
constexpr int CONNECT_TIMEOUT_MS = 3000;

std::string environment(const char *name)
{
    const char *value = getenv(name);
    return value ? value : "";
}

// 0, or the errno of a connection to the Unix socket at `path`; a path
// that starts with '@' names an abstract socket.
int connectLocal(const std::string &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    memcpy(address.sun_path, path.data(), path.size());
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    const int error = connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 ? 0 : errno;
    close(fd);
    return error;
}

// 0, or the errno of a TCP connection to host:port, given up after
// CONNECT_TIMEOUT_MS.
int connectRemote(const std::string &host, int port)
{
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return EHOSTUNREACH;
    int error = ECONNREFUSED;
    for (addrinfo *a = found; a && error; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd p = {fd, POLLOUT, 0};
            socklen_t size = sizeof error;
            if (poll(&p, 1, CONNECT_TIMEOUT_MS) != 1)
                error = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return error;
}

// 0, or the errno of a connection to the X server that `name` names:
// [HOST]:NUMBER[.SCREEN]. Without a host (or with "unix") the server's
// local socket, abstract or in /tmp/.X11-unix; otherwise TCP port 6000 +
// NUMBER on HOST, as ssh -X gives it (localhost:10.0). A name of another
// form is left to Qt.
int connectX(const std::string &name)
{
    const std::string::size_type colon = name.rfind(':');
    if (colon == std::string::npos || colon + 1 >= name.size() || name[0] == '/')
        return 0;
    const std::string host = name.substr(0, colon);
    char *end = nullptr;
    const long number = strtol(name.c_str() + colon + 1, &end, 10);
    if (end == name.c_str() + colon + 1 || (*end && *end != '.') || number < 0 || number > 65535 - 6000)
        return 0;
    if (host.empty() || host == "unix") {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const int error = connectLocal("@" + socket);
        return error == 0 ? 0 : connectLocal(socket);
    }
    return connectRemote(host, 6000 + int(number));
}

// 0, or the errno of a connection to the Wayland compositor's socket.
int connectWayland(const std::string &name)
{
    if (name[0] == '/')
        return connectLocal(name);
    const std::string dir = environment("XDG_RUNTIME_DIR");
    return dir.empty() ? ENOENT : connectLocal(dir + "/" + name);
}

Verdict x11(const std::string &name, const char *from)
{
    if (name.empty())
        return {Status::NoneNamed, std::string()};
    const int error = connectX(name);
    if (error == 0)
        return {Status::Reachable, std::string()};
    return {Status::Unreachable,
            "cannot reach the X server that " + std::string(from) + " names, '" + name + "' (" + strerror(error) + ")"};
}

Verdict wayland(const std::string &name)
{
    if (name.empty())
        return {Status::NoneNamed, std::string()};
    const int error = connectWayland(name);
    if (error == 0)
        return {Status::Reachable, std::string()};
    return {Status::Unreachable,
            "cannot reach the Wayland compositor that WAYLAND_DISPLAY names, '" + name + "' (" + strerror(error) + ")"};
}

}  // namespace

Verdict check(const std::string &platform, const std::string &display)
{
    std::string name = platform.empty() ? environment("QT_QPA_PLATFORM") : platform;
    name = name.substr(0, name.find(':'));
    const std::string xName = display.empty() ? environment("DISPLAY") : display;
    const char *xFrom = display.empty() ? "DISPLAY" : "-display";
    if (name == "xcb")
        return x11(xName, xFrom);
    if (name.compare(0, 7, "wayland") == 0)
        return wayland(environment("WAYLAND_DISPLAY"));
    if (!name.empty())
        return {Status::Reachable, std::string()};
    if (!xName.empty())
        return x11(xName, xFrom);
    return wayland(environment("WAYLAND_DISPLAY"));
}

}  // namespace displayserver
