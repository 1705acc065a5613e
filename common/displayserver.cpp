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

// A connection tried: the errno it failed with, or its descriptor (none
// for a server left to Qt).
struct Attempt {
    int error = 0;
    int fd = -1;
};

Attempt failed(int error)
{
    return {error, -1};
}

// A connection to the Unix socket at `path`; a path that starts with '@'
// names an abstract socket.
Attempt connectLocal(const std::string &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return failed(ENAMETOOLONG);
    memcpy(address.sun_path, path.data(), path.size());
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failed(errno);
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0)
        return {0, fd};
    const int error = errno;
    close(fd);
    return failed(error);
}

// A TCP connection to host:port, given up after CONNECT_TIMEOUT_MS.
Attempt connectRemote(const std::string &host, int port)
{
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return failed(EHOSTUNREACH);
    Attempt made = failed(ECONNREFUSED);
    for (addrinfo *a = found; a && made.error; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            made = failed(errno);
            continue;
        }
        int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd p = {fd, POLLOUT, 0};
            socklen_t size = sizeof error;
            if (poll(&p, 1, CONNECT_TIMEOUT_MS) != 1)
                error = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
        if (error == 0) {
            made = {0, fd};
        } else {
            made = failed(error);
            close(fd);
        }
    }
    freeaddrinfo(found);
    return made;
}

// A connection to the X server that `name` names: [HOST]:NUMBER[.SCREEN].
// Without a host (or with "unix") the server's local socket, abstract or in
// /tmp/.X11-unix; otherwise TCP port 6000 + NUMBER on HOST, as ssh -X gives
// it (localhost:10.0). A name of another form is left to Qt.
Attempt connectX(const std::string &name)
{
    const std::string::size_type colon = name.rfind(':');
    if (colon == std::string::npos || colon + 1 >= name.size() || name[0] == '/')
        return {};
    const std::string host = name.substr(0, colon);
    char *end = nullptr;
    const long number = strtol(name.c_str() + colon + 1, &end, 10);
    if (end == name.c_str() + colon + 1 || (*end && *end != '.') || number < 0 || number > 65535 - 6000)
        return {};
    if (host.empty() || host == "unix") {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const Attempt abstract = connectLocal("@" + socket);
        return abstract.error == 0 ? abstract : connectLocal(socket);
    }
    return connectRemote(host, 6000 + int(number));
}

// A connection to the Wayland compositor's socket.
Attempt connectWayland(const std::string &name)
{
    if (name[0] == '/')
        return connectLocal(name);
    const std::string dir = environment("XDG_RUNTIME_DIR");
    return dir.empty() ? failed(ENOENT) : connectLocal(dir + "/" + name);
}

// The verdict on the server `name` that `from` names, reached with
// `connectTo`; `server` says what kind of server it is.
Verdict reach(const std::string &name, const char *from, const char *server,
              Attempt (*connectTo)(const std::string &))
{
    if (name.empty())
        return {Status::NoneNamed, std::string(), nullptr};
    const Attempt made = connectTo(name);
    if (made.error == 0) {
        std::shared_ptr<const int> connection;
        if (made.fd >= 0)
            connection = std::shared_ptr<const int>(new int(made.fd), [](const int *fd) {
                close(*fd);
                delete fd;
            });
        return {Status::Reachable, std::string(), connection};
    }
    return {Status::Unreachable,
            "cannot reach the " + std::string(server) + " that " + from + " names, '" + name + "' ("
                + strerror(made.error) + ")",
            nullptr};
}

Verdict x11(const std::string &name, const char *from)
{
    return reach(name, from, "X server", connectX);
}

Verdict wayland(const std::string &name)
{
    return reach(name, "WAYLAND_DISPLAY", "Wayland compositor", connectWayland);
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
        return {Status::Reachable, std::string(), nullptr};
    if (!xName.empty())
        return x11(xName, xFrom);
    return wayland(environment("WAYLAND_DISPLAY"));
}

}  // namespace displayserver
