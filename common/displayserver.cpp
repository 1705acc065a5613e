// SPDX-License-Identifier: MIT
#include "displayserver.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// An X server's name as libxcb, and so Qt, reads it:
// [PROTOCOL/][HOST]:NUMBER[.SCREEN]. False for any other form.
struct XName {
    std::string protocol, host;
    long number = 0;
};

bool readXName(const std::string &name, XName *out)
{
    const std::string::size_type slash = name.rfind('/');
    const std::string rest = slash == std::string::npos ? name : name.substr(slash + 1);
    out->protocol = slash == std::string::npos ? std::string() : name.substr(0, slash);
    const std::string::size_type colon = rest.rfind(':');
    if (colon == std::string::npos)
        return false;
    out->host = rest.substr(0, colon);
    const char *digits = rest.c_str() + colon + 1;
    char *end = nullptr;
    out->number = strtol(digits, &end, 10);
    if (end == digits || !isdigit(static_cast<unsigned char>(*digits)))
        return false;
    if (*end == '.') {
        const char *screen = end + 1;
        strtol(screen, &end, 10);
        if (end == screen || !isdigit(static_cast<unsigned char>(*screen)))
            return false;
    }
    return *end == '\0' && out->number <= 65535 - 6000;
}

// A connection to the X server that `name` names. Without a host (or with
// "unix", or the unix protocol) the server's local socket, abstract or in
// /tmp/.X11-unix; otherwise TCP port 6000 + NUMBER on HOST, as ssh -X gives
// it (localhost:10.0).
Attempt connectX(const XName &name)
{
    if (name.host.empty() || name.host == "unix" || name.protocol == "unix") {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(name.number);
        const Attempt abstract = connectLocal("@" + socket);
        return abstract.error == 0 ? abstract : connectLocal(socket);
    }
    return connectRemote(name.host, 6000 + int(name.number));
}

// A connection to the Wayland compositor's socket.
Attempt connectWayland(const std::string &name)
{
    if (name[0] == '/')
        return connectLocal(name);
    const std::string dir = environment("XDG_RUNTIME_DIR");
    return dir.empty() ? failed(ENOENT) : connectLocal(dir + "/" + name);
}

// The verdict on the server that `from` names, `name`, reached with
// `connectTo`; `server` says what kind of server it is.
Verdict reach(const std::string &name, const char *from, const char *server,
              const std::function<Attempt()> &connectTo)
{
    if (name.empty())
        return {Status::NoneNamed, std::string(), nullptr, std::string()};
    const std::string named = "the " + std::string(server) + " that " + from + " names, '" + name + "'";
    const Attempt made = connectTo();
    if (made.error == 0) {
        std::shared_ptr<const int> connection;
        if (made.fd >= 0)
            connection = std::shared_ptr<const int>(new int(made.fd), [](const int *fd) {
                close(*fd);
                delete fd;
            });
        return {Status::Reachable, std::string(), connection, named};
    }
    return {Status::Unreachable, "cannot reach " + named + " (" + strerror(made.error) + ")", nullptr, named};
}

// A name that X clients cannot read is said as such: Qt would abort on it.
// A socket's path is a form some expect to work; the usual ones are named
// by their number instead.
Verdict x11(const std::string &name, const char *from)
{
    XName x;
    if (name.empty() || readXName(name, &x))
        return reach(name, from, "X server", [&x] { return connectX(x); });
    const std::string socketDir = "/tmp/.X11-unix/X";
    std::string problem;
    if (name.compare(0, socketDir.size(), socketDir) == 0 && name.size() > socketDir.size()
        && name.find_first_not_of("0123456789", socketDir.size()) == std::string::npos)
        problem = std::string(from) + " names a socket, '" + name + "', where X clients take the server's number, ':"
                  + name.substr(socketDir.size()) + "'";
    else if (name[0] == '/')
        problem = std::string(from) + " names a path, '" + name + "', where X clients take [HOST]:NUMBER[.SCREEN]"
                  + " (':0' for the first local server)";
    else
        problem = std::string(from) + " is '" + name + "', which names no X server: X clients take"
                  + " [HOST]:NUMBER[.SCREEN] (':0' for the first local server)";
    return {Status::Unreachable, problem, nullptr, "the X server that " + std::string(from) + " names, '" + name + "'"};
}

Verdict wayland(const std::string &name)
{
    return reach(name, "WAYLAND_DISPLAY", "Wayland compositor", [&name] { return connectWayland(name); });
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
        return {Status::Reachable, std::string(), nullptr, "Qt's platform '" + name + "'"};
    if (!xName.empty())
        return x11(xName, xFrom);
    return wayland(environment("WAYLAND_DISPLAY"));
}

}  // namespace displayserver
