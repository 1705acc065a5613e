// SPDX-License-Identifier: MIT
// Where the calls of lcd1602-virtual's preload library (preloadcall.h)
// reach one node of the simulated bus. Internal to the simulator.
#ifndef SIM_PRELOADSERVER_H
#define SIM_PRELOADSERVER_H

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class Adapter;
class I2cDev;

// A socket of the node, to which each file that a program's preload opens
// on the node connects, once in every process that uses it. Each
// connection has a thread and a Client of its own, which answers its calls
// in turn: each under the bus's lock, and its answer sent once the wire
// would have carried it. A connection that breaks (its program ended, in a
// call or not) ends its thread and nothing else.
class PreloadServer
{
public:
    // Throws std::runtime_error when it cannot listen at `socketPath`.
    PreloadServer(I2cDev &front, Adapter &adapter, std::string socketPath);
    // Listens no more, ends every connection and waits for their threads.
    ~PreloadServer();
    PreloadServer(const PreloadServer &) = delete;
    PreloadServer &operator=(const PreloadServer &) = delete;

private:
    struct Connection {
        int sock;
        std::thread thread;
        bool ended = false;
    };

    void acceptConnections();
    void serve(Connection &c);
    // Waits until `end` on the monotonic clock; false when the server stops first.
    bool waitUntil(std::int64_t end);

    I2cDev &front;
    Adapter &adapter;
    const std::string path;
    int listener = -1;
    std::mutex lock;
    std::condition_variable stopped;
    bool stopping = false;
    std::list<Connection> connections;
    std::thread acceptor;
};

}  // namespace sim

#endif
