// SPDX-License-Identifier: MIT
#ifndef ARGUMENTS_H
#define ARGUMENTS_H

// A command line read one argument at a time, as the three programs read
// theirs: an option with a value is "--name VALUE" or "--name=VALUE",
// -h or --help asks for the usage and --version for the version line, and
// what each program prints for those and for a refused line, with its exit
// status, is the same everywhere. Plain C++; an argument is kept byte for
// byte, whatever its encoding. Each program keeps its own options.
#include <string>
#include <vector>

class Arguments
{
public:
    // The arguments after the program's name.
    Arguments(int argc, char **argv);
    explicit Arguments(std::vector<std::string> arguments);

    bool atEnd() const { return at >= list.size(); }
    void next() { ++at; }
    const std::string &current() const { return list[at]; }
    // The current option's name: the argument up to its '=', or all of it.
    std::string name() const;
    // Whether the current argument is `option`, alone or with "=VALUE".
    bool is(const std::string &option) const;
    bool isHelp() const { return current() == "-h" || current() == "--help"; }
    bool isVersion() const { return current() == "--version"; }
    // The current option's value: after its '=', or the next argument,
    // which is then passed. False, with *problem saying so, when it has none.
    bool value(std::string *value, std::string *problem);
    // The arguments after the current one, as after "--".
    std::vector<std::string> rest() const;

    // "unknown option '--colour'"
    static std::string unknownOption(const std::string &argument);
    // "option '--line' needs a value"
    static std::string needsValue(const std::string &option);

private:
    std::vector<std::string> list;
    std::size_t at = 0;
};

// What a program does once its command line is read: run, or answer.
enum class Request { Run, Help, Version, Refused };

// A refusal comes before --help, and --help before --version, wherever on
// the line each was given.
Request requestOf(bool refused, bool help, bool version);

// Prints what the request calls for and gives the exit status: the usage
// or the version line on standard output and 0, the refusal of `problem`
// on standard error and 2. Gives -1 for Run, printing nothing.
int answerRequest(const std::string &program, Request request, const std::string &usage,
                  const std::string &problem);

#endif
