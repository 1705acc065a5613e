// SPDX-License-Identifier: MIT
// What a Bus is made of: the journal with its clock, one adapter per bus
// line, the i2c-dev front on them and the testbed that shows them, all
// under one lock. Internal to the simulator.
#ifndef SIM_BUSIMPL_H
#define SIM_BUSIMPL_H

#include "adapter.h"
#include "i2cdev.h"
#include "journal.h"
#include "testbed.h"

#include "sim/bus.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

struct Bus::impl {
    impl() = default;
    // No file or call reaches the bus any more, then the testbed goes.
    ~impl();
    impl(const impl &) = delete;
    impl &operator=(const impl &) = delete;

    // The testbed of the lines as described, each node taking files at its
    // socket. Throws std::runtime_error when umockdev refuses, or when the
    // code under test runs here (not only in child processes) without the
    // preload libraries.
    void start(bool childrenOnly);
    // The adapter of a line, or nullptr.
    Adapter *adapter(int line);
    const Adapter *adapter(int line) const;
    // Nothing answers on the line's node any more.
    void detachNode(int line);

    mutable std::recursive_mutex mutex;
    Journal journal;
    std::map<int, Adapter> adapters;
    std::map<int, LineLayout> layouts;
    std::map<std::string, std::string> classEntries;   // stray class entry -> its name file
    I2cDev front{mutex, journal};
    std::unique_ptr<Testbed> testbed;
    std::thread::id owner;      // the thread that runs the code under test

    // The bus whose journal takes the sleeps of the code under test.
    static std::atomic<impl *> alive;
};

}  // namespace sim

#endif
