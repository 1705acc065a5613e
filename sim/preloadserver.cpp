// SPDX-License-Identifier: MIT
// The preload's calls on one node: a listening socket, a thread per
// connection, each call read whole, answered and sent back.
#include "preloadserver.h"

#include "i2cdev.h"
#include "preloadcall.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

// The largest call: I2C_RDWR with every message at its longest.
constexpr std::size_t MAX_CALL =
    sizeof(preload_call) + Client::MAX_MESSAGES * (sizeof(preload_message) + Client::MAX_MESSAGE);

// Sends or receives the whole of `length` bytes; false when the
// connection breaks first.
bool transferAll(int sock, uint8_t *p, std::size_t length, bool out)
{
    while (length) {
        const ssize_t n = out ? send(sock, p, length, MSG_NOSIGNAL) : recv(sock, p, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= std::size_t(n);
    }
    return true;
}

}  // namespace

PreloadServer::PreloadServer(I2cDev &front, Adapter &adapter, std::string socketPath)
    : front(front), adapter(adapter), path(std::move(socketPath))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the preload's socket path is too long: " + path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(listener, 16) != 0) {
        const std::string reason = strerror(errno);
        if (listener >= 0)
            close(listener);
        throw std::runtime_error("cannot listen for the preload at " + path + ": " + reason);
    }
    acceptor = std::thread(&PreloadServer::acceptConnections, this);
}

PreloadServer::~PreloadServer()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        for (Connection &c : connections)
            shutdown(c.sock, SHUT_RDWR);
    }
    stopped.notify_all();
    shutdown(listener, SHUT_RDWR);
    acceptor.join();
    close(listener);
    unlink(path.c_str());
    for (Connection &c : connections) {
        c.thread.join();
        close(c.sock);
    }
}

void PreloadServer::acceptConnections()
{
    for (;;) {
        const int sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> guard(lock);
        if (stopping) {
            if (sock >= 0)
                close(sock);
            return;
        }
        if (sock < 0)
            continue;
        // Connections that have ended go as a new one comes.
        for (auto c = connections.begin(); c != connections.end();) {
            if (!c->ended) {
                ++c;
                continue;
            }
            c->thread.join();
            close(c->sock);
            c = connections.erase(c);
        }
        Connection &c = connections.emplace_back();
        c.sock = sock;
        c.thread = std::thread(&PreloadServer::serve, this, std::ref(c));
    }
}

void PreloadServer::serve(Connection &c)
{
    // The waits until a call's end on the wire keep to it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    Client client(adapter);
    std::vector<uint8_t> call;
    for (;;) {
        uint32_t length = 0;
        if (!transferAll(c.sock, reinterpret_cast<uint8_t *>(&length), sizeof length, false)
            || length < sizeof(preload_call) || length > MAX_CALL)
            break;
        call.resize(length);
        if (!transferAll(c.sock, call.data(), length, false))
            break;
        const std::int64_t end = front.answerPreload(client, call.data(), call.size());
        // A real adapter returns once the STOP is on the wire.
        if (!waitUntil(end) || !transferAll(c.sock, call.data(), call.size(), true))
            break;
        front.transferred();
    }
    // The program learns that the display has hung up; the descriptor
    // itself goes once the thread has been joined.
    shutdown(c.sock, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(lock);
    c.ended = true;
}

bool PreloadServer::waitUntil(std::int64_t end)
{
    const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(end)};
    std::unique_lock<std::mutex> guard(lock);
    return !stopped.wait_until(guard, at, [this] { return stopping; });
}

}  // namespace sim
