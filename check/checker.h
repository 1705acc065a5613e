// SPDX-License-Identifier: MIT
#ifndef CHECKER_H
#define CHECKER_H

#include "checkoptions.h"

#include "lcd/backpack.h"

#include <cstdint>
#include <string>

struct ControllerFindings;
struct PinFindings;
class pcf8574;

// The check as a whole: the bus lines, the devices that answer on them
// and, for each, its expander, its wiring, its controller and its
// backlight, each said as it is found on standard output; then one line
// with the verdict and the next thing to try.
class Checker
{
public:
    explicit Checker(const CheckOptions &options);
    // Runs the check; gives the exit status: 0 when a working module was
    // found, 1 when none was.
    int run();

private:
    // What was found, the better first: the verdict is the best one's.
    enum Rank {
        Works, Faulty, OtherWiring, NoReads, TransferFailed, NotExpander, NothingAnswers, CannotOpen, NoLine, Nothing
    };

    void checkLine(int line);
    void checkAddress(int line, int address);
    static const backpack::Wiring *likelyWiring(uint8_t pulledLow);
    // What the pins tell; false when that ends the check of the device,
    // with its verdict noted.
    bool reportPins(const PinFindings &pins, const backpack::Wiring *likely, const std::string &where);
    // The data pins and the controller in one wiring; true when it reads
    // back. The findings go to wiringRank and wiringVerdict.
    bool checkWiring(pcf8574 &wire, const backpack::Wiring &wiring, const std::string &where);
    void reportStuck(uint8_t stuck, bool high, const backpack::Wiring &wiring, const std::string &where);
    void reportController(const ControllerFindings &found, const std::string &where);
    void transferFailed(int error, const std::string &where);
    // The message left on the glass and the backlight blinked.
    void finish(pcf8574 &wire, const backpack::Wiring &wiring, bool works);
    void note(Rank rank, const std::string &verdict);
    std::string probedAddresses() const;

    CheckOptions options;
    Rank best = Nothing;
    std::string verdict;
    // Set by checkWiring: the findings of the wiring tried last.
    Rank wiringRank = Nothing;
    std::string wiringVerdict;
};

#endif
