// SPDX-License-Identifier: MIT
#include "arguments.h"

#include "optiontext.h"

#include <cstdio>
#include <utility>

// Walks a command line with one index into a list of arguments, and turns the outcome into an exit
// status. current() and the methods built on it index the list unchecked, so atEnd() has to be
// false before they are called. value() may move the index onto the argument it takes, so a
// following next() steps past both option and value.
Arguments::Arguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        list.emplace_back(argv[i]);
}

Arguments::Arguments(std::vector<std::string> arguments) : list(std::move(arguments))
{
}

std::string Arguments::name() const
{
    return current().substr(0, current().find('='));
}

bool Arguments::is(const std::string &option) const
{
    // Comparing one character more than the option's length takes in the '=': --line matches
    // --line=1 but not --lines.
    return current() == option || current().compare(0, option.size() + 1, option + "=") == 0;
}

bool Arguments::value(std::string *value, std::string *problem)
{
    const std::size_t equals = current().find('=');
    // An '=' with nothing after it still counts as a value, the empty string.
    if (equals != std::string::npos) {
        *value = current().substr(equals + 1);
        return true;
    }
    if (at + 1 < list.size()) {
        *value = list[++at];
        return true;
    }
    *problem = needsValue(current());
    return false;
}

std::vector<std::string> Arguments::rest() const
{
    // At the end, begin() + at + 1 would lie past end(), hence the separate empty list.
    return atEnd() ? std::vector<std::string>() : std::vector<std::string>(list.begin() + long(at) + 1, list.end());
}

std::string Arguments::unknownOption(const std::string &argument)
{
    return "unknown option '" + argument + "'";
}

std::string Arguments::needsValue(const std::string &option)
{
    return "option '" + option + "' needs a value";
}

Request requestOf(bool refused, bool help, bool version)
{
    return refused ? Request::Refused : help ? Request::Help : version ? Request::Version : Request::Run;
}

int answerRequest(const std::string &program, Request request, const std::string &usage, const std::string &problem)
{
    switch (request) {
    case Request::Run:
        break;
    case Request::Help:
        std::fputs(usage.c_str(), stdout);
        return 0;
    case Request::Version:
        std::fputs(optiontext::versionLine(program).c_str(), stdout);
        return 0;
    case Request::Refused:
        std::fputs(optiontext::refusal(program, problem).c_str(), stderr);
        return 2;
    }
    return -1;
}
