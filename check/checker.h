// SPDX-License-Identifier: MIT
#ifndef CHECKER_H
#define CHECKER_H

#include "checkoptions.h"
#include "devicereport.h"

#include <string>
#include <vector>

// The check as a whole: the bus lines, the devices that answer on them and
// what each is found to be; then the verdict first, one line per device,
// the next thing to try, and the details (or all of it as one JSON object).
class Checker
{
public:
    explicit Checker(const CheckOptions &options);
    // Runs the check; gives the exit status: 0 a working module was found,
    // 1 a device answered but no working module was, 3 the bus could not
    // be used or nothing answered.
    int run();

private:
    // One bus line and what was found on it.
    struct Line {
        int number = -1;
        std::string name;
        std::string path;
        std::string fault;          // "", or "timeout", "io", "sda-low"
        std::string error;          // the system's words for what failed, or ""
        bool unusable = false;      // no device could be checked on it
        bool retried = false;       // a probe failed once and went through again
        std::string summary;        // what is wrong with the line, for the verdict
        std::string next;
        std::vector<std::string> details;
        std::vector<DeviceReport> devices;
    };

    void checkLine(Line *line);
    void probeLine(Line *line, int file, std::vector<int> *answering);
    void checkDevice(Line *line, int address);
    std::string probedAddresses() const;
    int status() const;
    void printText(int status) const;
    void printJson(int status) const;
    // The verdict and the next thing to try.
    void verdict(std::string *text, std::string *next) const;

    CheckOptions options;
    std::vector<Line> lines;
    bool noLine = false;
};

#endif
