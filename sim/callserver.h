// SPDX-License-Identifier: MIT
// Where the programs' i2c-dev files reach the simulated bus: the sockets of
// the nodes, a connection per open file and channels for its calls (i2ccall.h),
// all served by one thread. Internal to the simulator.
#ifndef SIM_CALLSERVER_H
#define SIM_CALLSERVER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class Client;
class I2cDev;

// One event loop for every node of the bus: it accepts the connections,
// reads each call whole from its channel, has the front answer it, and
// sends the answer back when it is due, each channel on its own and one
// call after another, so that a
// program that sends half a call, never reads its answer or hangs up in the
// middle holds up nobody else. No client brings it down: out of
// descriptors it refuses the new file (the program's open() gets EMFILE)
// or the new call (EAGAIN) and goes on; a connection that sends what no
// call is gets hung up.
class CallServer
{
public:
    explicit CallServer(I2cDev &front);
    // Every socket, connection and channel closed, the thread joined.
    ~CallServer();
    CallServer(const CallServer &) = delete;
    CallServer &operator=(const CallServer &) = delete;

    // The node of `line` takes files at `path`. Throws std::runtime_error
    // when it cannot listen there.
    void listen(int line, const std::string &path);
    // The node's socket goes, and every file open on it is hung up. Returns
    // once no call of the line can reach the front any more.
    void unplug(int line);

    // Channels open at once, each a thread's of a process that holds the
    // file, or a call's: on one file, and in all.
    static constexpr int MAX_CHANNELS_PER_FILE = 256;
    static constexpr int MAX_CHANNELS = 4096;

private:
    struct Watched;
    void run();
    // Runs `task` on the loop's thread and waits for it.
    void onLoop(std::function<void()> task);
    void dispatch(std::uint64_t id, std::uint32_t events);
    void accept(Watched &listener);
    void receive(Watched &connection);
    void readCall(Watched &channel);
    void sendAnswer(Watched &channel);
    // Sends the answers that are due: whether it sent any.
    bool sendDue();
    void armTimer();
    std::uint64_t watch(std::unique_ptr<Watched> w, std::uint32_t events);
    void forget(std::uint64_t id);

    I2cDev &front;
    int loop = -1;          // epoll
    int wake = -1;          // eventfd: tasks to run
    int timer = -1;         // timerfd: the next answer due
    int spare = -1;         // given up to accept a file that is then refused
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::unique_ptr<Watched>> watched;
    std::multimap<std::int64_t, std::uint64_t> due;     // answers by when they go
    int channels = 0;

    std::mutex tasksLock;
    std::condition_variable tasksDone;
    std::deque<std::function<void()>> tasks;
    std::uint64_t tasksPosted = 0, tasksRun = 0;
    bool stopping = false;
    std::thread thread;
};

}  // namespace sim

#endif
