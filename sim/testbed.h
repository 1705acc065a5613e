// SPDX-License-Identifier: MIT
// The testbed of a simulated bus: the sysfs entries and /dev nodes that
// umockdev shows the code under test, and where each node's socket lies.
// Internal to the simulator.
#ifndef SIM_TESTBED_H
#define SIM_TESTBED_H

#include <string>
#include <utility>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace sim {

// How a bus line shows in sysfs and /dev: its class entry with a name file,
// and its device node; the faults of that layout.
struct LineLayout {
    std::string name;
    bool deviceFile = true;
    bool nameFile = true;
    bool nameReadable = true;
    // The addresses at which a kernel driver is bound, with the driver's
    // name: /sys/bus/i2c/devices/N-00AA/driver leads to it.
    std::vector<std::pair<int, std::string>> drivers;
    // The adapter's device-tree clock-frequency in Hz; 0: none stated.
    unsigned long clockFrequency = 0;
};

class Testbed
{
public:
    // Throws std::runtime_error where the temporary directory takes no
    // testbed; any other failure of umockdev's there ends the process with
    // one line and status 1.
    Testbed();
    // The testbed removes its directory as it goes.
    ~Testbed();
    Testbed(const Testbed &) = delete;
    Testbed &operator=(const Testbed &) = delete;

    // /sys/class/i2c-dev/i2c-N with its name file, and /dev/i2c-N unless the
    // layout has none. Throws std::runtime_error when umockdev refuses.
    void addLine(int line, const LineLayout &layout);
    // An entry of the class directory with a name file and no device node.
    void addClassEntry(const std::string &entry, const std::string &name);
    // The node goes away; is a directory (open fails with EISDIR); is a
    // file of mode 0 (EACCES).
    void removeNode(int line);
    void blockNode(int line);
    void denyNode(int line);

    std::string rootDir() const;
    // The line's node in the testbed.
    std::string node(int line) const;
    // Where the node takes its files (i2ccall.h).
    std::string callSocket(int line) const;

private:
    UMockdevTestbed *bed;
};

}  // namespace sim

#endif
