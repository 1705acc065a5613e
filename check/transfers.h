// SPDX-License-Identifier: MIT
#ifndef TRANSFERS_H
#define TRANSFERS_H

#include <cstdint>
#include <string>
#include <vector>

class pcf8574;

// The transfers of the check to one expander, each tried again once when
// it fails. A transfer that fails twice ends the device's check: every
// later one gives the same error without touching the bus, so that what the
// module is found to do is never read from a bus that failed. Each failure
// is kept with the step of the check it belonged to.
class Transfers
{
public:
    struct Failure {
        std::string step;       // "reading the pins", "the display RAM", ...
        int error;              // the errno
        bool recovered;         // the second try went through
        long transfer;          // its place among the device's transfers, from 0
    };

    explicit Transfers(pcf8574 &wire) : wire(wire) {}

    // One Send Byte: 0, or the negative errno.
    int write(uint8_t pins);
    // One Receive Byte: the pins' levels, or the negative errno.
    int read();
    // The step of the check that the next transfers belong to.
    void step(const std::string &name) { current = name; }
    const std::string &stepName() const { return current; }

    // A transfer failed twice: the bus cannot be used for this device.
    bool broken() const { return brokenError != 0; }
    int error() const { return brokenError; }
    const std::vector<Failure> &failures() const { return failed; }
    long count() const { return transfers; }

private:
    template <typename Transfer>
    int attempt(Transfer transfer);

    pcf8574 &wire;
    std::string current;
    std::vector<Failure> failed;
    int brokenError = 0;
    long transfers = 0;
};

// What a bus failure means, by its errno, and what to check.
std::string busAdvice(int error);

#endif
