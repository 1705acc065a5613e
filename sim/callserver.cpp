// SPDX-License-Identifier: MIT
// The nodes' sockets, the files' connections and the calls' channels, on
// one thread's event loop.
#include "callserver.h"

#include "i2ccall.h"
#include "i2cdev.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

// How long the loop polls instead of sleeping, after a call has come or
// gone and before an answer is due: a thread that sleeps takes tens of
// microseconds to wake, more than a fast bus's whole call, and a program
// that drives the display makes its next call soon after the last.
constexpr std::int64_t AWAKE_NS = 50000;

// The largest body of a call: I2C_RDWR with every message at its longest.
constexpr std::size_t MAX_BODY = I2CCALL_MAX_MESSAGES * (sizeof(i2ccall_message) + I2CCALL_MAX_MESSAGE);

void sendWelcome(int fd, int result)
{
    const i2ccall_welcome welcome{I2CCALL_MAGIC, result};
    // A new connection's buffer takes it whole.
    ssize_t n = send(fd, &welcome, sizeof welcome, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
}

}  // namespace

struct CallServer::Watched {
    enum Kind { Listener, Connection, Channel } kind;
    std::uint64_t id = 0;
    int fd = -1;
    int line = 0;
    std::string path;                   // Listener: the socket's, unlinked when it goes
    std::shared_ptr<Client> client;     // Connection, Channel: the open file
    std::uint64_t connection = 0;       // Channel: whose call it carries
    int channels = 0;                   // Connection: its channels in flight
    std::vector<uint8_t> bytes;         // Channel: the call as it comes, then its answer
    std::size_t done = 0;               // bytes of it read, or of the answer sent
    bool answered = false;              // Channel: the answer is due or going

    ~Watched()
    {
        if (fd >= 0)
            close(fd);
        if (kind == Listener)
            unlink(path.c_str());
    }
};

CallServer::CallServer(I2cDev &front) : front(front)
{
    loop = epoll_create1(EPOLL_CLOEXEC);
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (loop < 0 || wake < 0 || timer < 0)
        throw std::runtime_error(std::string("cannot set up the bus's calls: ") + strerror(errno));
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = 0;
    epoll_ctl(loop, EPOLL_CTL_ADD, wake, &e);
    e.data.u64 = UINT64_MAX;
    epoll_ctl(loop, EPOLL_CTL_ADD, timer, &e);
    thread = std::thread(&CallServer::run, this);
}

CallServer::~CallServer()
{
    {
        std::lock_guard<std::mutex> guard(tasksLock);
        stopping = true;
    }
    const uint64_t one = 1;
    ssize_t n = write(wake, &one, sizeof one);
    (void)n;
    thread.join();
    watched.clear();
    for (int fd : {loop, wake, timer, spare})
        if (fd >= 0)
            close(fd);
}

void CallServer::listen(int line, const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the socket path of the node is too long: " + path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        const std::string reason = strerror(errno);
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot listen for the node's files at " + path + ": " + reason);
    }
    auto w = std::make_unique<Watched>();
    w->kind = Watched::Listener;
    w->fd = fd;
    w->line = line;
    w->path = path;
    onLoop([&] { watch(std::move(w), EPOLLIN); });
}

void CallServer::unplug(int line)
{
    onLoop([&] {
        std::vector<std::uint64_t> gone;
        for (const auto &[id, w] : watched)
            if (w->line == line)
                gone.push_back(id);
        for (std::uint64_t id : gone)
            forget(id);
    });
}

void CallServer::onLoop(std::function<void()> task)
{
    std::unique_lock<std::mutex> guard(tasksLock);
    if (stopping)
        return;
    tasks.push_back(std::move(task));
    const std::uint64_t mine = ++tasksPosted;
    const uint64_t one = 1;
    ssize_t n = write(wake, &one, sizeof one);
    (void)n;
    tasksDone.wait(guard, [&] { return tasksRun >= mine || stopping; });
}

std::uint64_t CallServer::watch(std::unique_ptr<Watched> w, std::uint32_t events)
{
    const std::uint64_t id = nextId++;
    w->id = id;
    epoll_event e{};
    e.events = events;
    e.data.u64 = id;
    epoll_ctl(loop, EPOLL_CTL_ADD, w->fd, &e);
    watched[id] = std::move(w);
    return id;
}

// A watched descriptor goes: a connection's channels stay to be answered,
// a channel's file loses a call in flight.
void CallServer::forget(std::uint64_t id)
{
    auto found = watched.find(id);
    if (found == watched.end())
        return;
    Watched &w = *found->second;
    epoll_ctl(loop, EPOLL_CTL_DEL, w.fd, nullptr);
    if (w.kind == Watched::Connection) {
        front.closed(*w.client);
        // Its channels that wait for a call get none any more.
        std::vector<std::uint64_t> idle;
        for (const auto &[other, c] : watched)
            if (c->kind == Watched::Channel && c->connection == id && !c->answered && c->done == 0)
                idle.push_back(other);
        for (std::uint64_t other : idle)
            forget(other);
    }
    if (w.kind == Watched::Channel) {
        --channels;
        auto c = watched.find(w.connection);
        if (c != watched.end())
            --c->second->channels;
        for (auto d = due.begin(); d != due.end(); ++d)
            if (d->second == id) {
                due.erase(d);
                break;
            }
    }
    watched.erase(found);
}

void CallServer::run()
{
    // The answers keep to their times on the wire.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    epoll_event events[64];
    std::int64_t active = 0;        // when a call last came or went
    for (;;) {
        const std::int64_t now = i2ccall_now();
        const bool awake = now - active < AWAKE_NS || (!due.empty() && due.begin()->first - now < AWAKE_NS);
        if (!awake)
            armTimer();
        const int n = epoll_wait(loop, events, 64, awake ? 0 : -1);
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == 0) {
                uint64_t count;
                ssize_t r = read(wake, &count, sizeof count);
                (void)r;
                std::deque<std::function<void()>> todo;
                {
                    std::lock_guard<std::mutex> guard(tasksLock);
                    if (stopping) {
                        tasksDone.notify_all();
                        return;
                    }
                    todo.swap(tasks);
                }
                for (auto &task : todo)
                    task();
                {
                    std::lock_guard<std::mutex> guard(tasksLock);
                    tasksRun += todo.size();
                }
                tasksDone.notify_all();
            } else if (events[i].data.u64 == UINT64_MAX) {
                uint64_t count;
                ssize_t r = read(timer, &count, sizeof count);
                (void)r;
            } else {
                dispatch(events[i].data.u64, events[i].events);
                active = i2ccall_now();
            }
        }
        if (sendDue())
            active = i2ccall_now();
    }
}

void CallServer::dispatch(std::uint64_t id, std::uint32_t events)
{
    auto found = watched.find(id);
    if (found == watched.end())
        return;
    Watched &w = *found->second;
    switch (w.kind) {
    case Watched::Listener:
        accept(w);
        break;
    case Watched::Connection:
        receive(w);
        break;
    case Watched::Channel:
        if (!w.answered)
            readCall(w);
        else if (events & EPOLLOUT)
            sendAnswer(w);
        else if (events & (EPOLLHUP | EPOLLERR))
            forget(id);
        break;
    }
}

void CallServer::accept(Watched &listener)
{
    for (;;) {
        int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare >= 0) {
            // Out of descriptors: the file is refused, not left waiting.
            close(spare);
            spare = -1;
            fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                sendWelcome(fd, -EMFILE);
                close(fd);
            }
            spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
            continue;
        }
        if (fd < 0)
            return;
        auto w = std::make_unique<Watched>();
        w->kind = Watched::Connection;
        w->fd = fd;
        w->line = listener.line;
        w->client = front.newFile(listener.line);
        sendWelcome(fd, 0);
        watch(std::move(w), EPOLLIN);
    }
}

// The records of a connection: each a channel for a call, or a write() of
// its bytes; anything else hangs the file up.
void CallServer::receive(Watched &connection)
{
    const std::uint64_t id = connection.id;
    uint8_t data[I2CCALL_MAX_MESSAGE];
    for (;;) {
        int fds[I2CCALL_MAX_DESCRIPTORS];
        int count = 0;
        int truncated = 0;
        const long n = i2ccall_receive_descriptors(connection.fd, data, sizeof data, MSG_DONTWAIT, fds, &count,
                                                   &truncated);
        if (n == -EINTR)
            continue;
        if (n == -EAGAIN)
            return;
        if (n <= 0) {
            forget(id);
            return;
        }
        uint32_t magic = 0;
        if (n == sizeof magic)
            memcpy(&magic, data, sizeof magic);
        if (count == 0 && !truncated) {
            // A program's own write() on the descriptor: at most what
            // i2c-dev sends of one.
            front.rawWrite(*connection.client, data, std::size_t(n));
            continue;
        }
        if (count != 1 || magic != I2CCALL_MAGIC) {
            for (int i = 0; i < count; ++i)
                close(fds[i]);
            if (truncated)
                continue;       // the channel did not fit: its call gets no answer
            forget(id);
            return;
        }
        if (channels >= MAX_CHANNELS || connection.channels >= MAX_CHANNELS_PER_FILE) {
            close(fds[0]);
            continue;
        }
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        auto w = std::make_unique<Watched>();
        w->kind = Watched::Channel;
        w->fd = fds[0];
        w->line = connection.line;
        w->client = connection.client;
        w->connection = id;
        ++channels;
        ++connection.channels;
        watch(std::move(w), EPOLLIN);
    }
}

// The call on a channel as far as it has come: its header, then its body;
// once whole, answered, and its answer due.
void CallServer::readCall(Watched &channel)
{
    const std::uint64_t id = channel.id;
    for (;;) {
        std::size_t need = sizeof(i2ccall);
        if (channel.done >= sizeof(i2ccall)) {
            i2ccall header;
            memcpy(&header, channel.bytes.data(), sizeof header);
            if (header.magic != I2CCALL_MAGIC || header.length > MAX_BODY) {
                forget(id);
                return;
            }
            need += header.length;
        }
        if (channel.done == need)
            break;
        channel.bytes.resize(need);
        const ssize_t n = recv(channel.fd, channel.bytes.data() + channel.done, need - channel.done, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            forget(id);     // a call cut short does nothing
            return;
        }
        channel.done += std::size_t(n);
    }
    I2cDev::Answer a = front.answer(*channel.client, channel.line, channel.bytes.data());
    channel.bytes = std::move(a.bytes);
    channel.done = 0;
    channel.answered = true;
    epoll_event e{};
    e.data.u64 = id;
    epoll_ctl(loop, EPOLL_CTL_MOD, channel.fd, &e);
    // Sent ahead of its time, which the client then waits for awake.
    due.emplace(a.due ? a.due - I2CCALL_AHEAD : 0, id);
}

bool CallServer::sendDue()
{
    const std::int64_t now = i2ccall_now();
    bool sent = false;
    while (!due.empty() && due.begin()->first <= now) {
        const std::uint64_t id = due.begin()->second;
        due.erase(due.begin());
        auto found = watched.find(id);
        if (found != watched.end()) {
            sendAnswer(*found->second);
            sent = true;
        }
    }
    return sent;
}

// The answer as far as the channel takes it; once it has gone, the channel
// waits for its next call.
void CallServer::sendAnswer(Watched &channel)
{
    const std::uint64_t id = channel.id;
    while (channel.done < channel.bytes.size()) {
        const ssize_t n = send(channel.fd, channel.bytes.data() + channel.done, channel.bytes.size() - channel.done,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // A program that does not read its answer yet.
            epoll_event e{};
            e.events = EPOLLOUT;
            e.data.u64 = id;
            epoll_ctl(loop, EPOLL_CTL_MOD, channel.fd, &e);
            return;
        }
        if (n <= 0) {
            forget(id);
            front.transferred();
            return;
        }
        channel.done += std::size_t(n);
    }
    channel.bytes.clear();
    channel.done = 0;
    channel.answered = false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = id;
    epoll_ctl(loop, EPOLL_CTL_MOD, channel.fd, &e);
    front.transferred();
}

// The timer goes off a little before the next answer is due, for the loop
// to be awake when it is.
void CallServer::armTimer()
{
    itimerspec at{};
    if (!due.empty()) {
        const std::int64_t when = std::max<std::int64_t>(due.begin()->first - AWAKE_NS, 1);
        at.it_value.tv_sec = time_t(when / 1000000000);
        at.it_value.tv_nsec = long(when % 1000000000);
    }
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
}

}  // namespace sim
