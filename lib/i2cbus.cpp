// SPDX-License-Identifier: MIT
#include "i2c/i2cbus.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

namespace i2cbus {

namespace {

// The line number of a class entry named i2c-N, or -1 for any other name.
int lineNumber(const char *entry)
{
    if (strncmp(entry, "i2c-", 4) != 0)
        return -1;
    const char *digits = entry + 4;
    // The digits must run to the end of the name: "i2c-" and "i2c-1x" both give -1.
    if (*digits == '\0' || strspn(digits, "0123456789") != strlen(digits))
        return -1;
    long number = 0;
    for (const char *d = digits; *d; ++d) {
        number = number * 10 + (*d - '0');
        // Checked after each digit, so that with a 64-bit long a long run of digits stops here
        // before it can overflow.
        if (number > 0x7FFFFFFF)
            return -1;
    }
    return int(number);
}

// The first line of a bus line's name file, at most 255 bytes; false when
// the file cannot be opened.
bool readName(const std::string &path, std::string *name)
{
    FILE *file = fopen(path.c_str(), "r");
    if (!file)
        return false;
    char buffer[256] = "";
    // An empty or unreadable file gives an empty name and still true, so its line stays in the
    // list.
    if (!fgets(buffer, sizeof buffer, file))
        buffer[0] = '\0';
    fclose(file);
    // strcspn gives the terminator's index when there is no newline, so a cut or unterminated line
    // is kept whole.
    buffer[strcspn(buffer, "\n")] = '\0';
    *name = buffer;
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

// The lines come in readdir's order, unsorted; a class directory that cannot be opened gives an
// empty list.
std::vector<Line> lines()
{
    std::vector<Line> found;
    DIR *dir = opendir(CLASS_DIR);
    if (!dir)
        return found;
    while (const dirent *entry = readdir(dir)) {
        const int number = lineNumber(entry->d_name);
        if (number < 0)
            continue;
        Line line{number, std::string()};
        // The entry name is appended directly, so CLASS_DIR has to end in a slash.
        if (readName(std::string(CLASS_DIR) + entry->d_name + "/name", &line.name))
            found.push_back(line);
    }
    closedir(dir);
    return found;
}

std::string devicePath(int line)
{
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%d", line);
    return path;
}

int open(int line)
{
    // The leading :: reaches the system's open, which this function's own name hides here.
    return ::open(devicePath(line).c_str(), O_RDWR);
}

int selectAddress(int file, int address)
{
    // The FORCE request selects the address even where a kernel driver holds it; I2C_SLAVE would
    // fail with EBUSY. The selection stays with the file for its later transfers.
    return ioctl(file, I2C_SLAVE_FORCE, address) < 0 ? -1 : 0;
}

bool probe(int file, int address)
{
    // The read is skipped when the selection fails, as it would go to the address selected before.
    return selectAddress(file, address) == 0 && i2c_smbus_read_byte(file) >= 0;
}

bool probeWrite(int file, int address)
{
    // A quick write sends the address and the write bit without data, so an acknowledgement alone
    // counts as an answer.
    return selectAddress(file, address) == 0 && i2c_smbus_write_quick(file, I2C_SMBUS_WRITE) >= 0;
}

// The caller owns the descriptor and closes it; on failure the reason has gone to stdout and
// nothing stays open.
int openDevice(int line, int address)
{
    const int file = open(line);
    if (file == -1) {
        printf("Couldn't open %s.\n", devicePath(line).c_str());
        fflush(stdout);
        return -1;
    }
    if (selectAddress(file, address) < 0) {
        // %m prints the text of errno, so this comes before close, which may change it.
        printf("%m\n");
        fflush(stdout);
        close(file);
        return -1;
    }
    return file;
}

// *value is written only for Valid.
Parse parseAddress(const std::string &text, int low, int high, int *value)
{
    std::string::size_type begin = 0;
    std::string::size_type end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    bool negative = false;
    if (begin < end && (text[begin] == '-' || text[begin] == '+'))
        negative = text[begin++] == '-';

    int base = 10;
    // "0x" alone is too short for this branch and falls to the next, which refuses it for its
    // leading zero, as it does "010"; a single "0" passes as decimal.
    if (end - begin > 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X')) {
        base = 16;
        begin += 2;
    } else if (end - begin > 1 && text[begin] == '0') {
        return Parse::Malformed;
    }
    if (begin == end)
        return Parse::Malformed;

    // Past the highest address the digits still count, for the verdict, but
    // the number no longer grows.
    long long number = 0;
    for (std::string::size_type i = begin; i < end; ++i) {
        // isxdigit and isdigit are undefined for a negative char, which a byte above 0x7F may be.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(base == 16 ? isxdigit(c) : isdigit(c)))
            return Parse::Malformed;
        const int digit = isdigit(c) ? c - '0' : tolower(c) - 'a' + 10;
        // With high 0x77, "0x1000" grows 1, 16, 256 and then stays at 256: enough for OutOfRange,
        // without overflow however many digits follow.
        if (number <= high)
            number = number * base + digit;
    }
    if (negative)
        number = -number;
    if (number < low || number > high)
        return Parse::OutOfRange;
    *value = int(number);
    return Parse::Valid;
}

Parse parseRange(const std::string &text, int low, int high, int *first, int *last, std::string *wrong)
{
    const std::string::size_type dash = text.find('-');
    // Exactly one dash is taken, so no end can carry a minus sign: "-5" splits into "" and "5" and
    // is Malformed.
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos)
        return Parse::Malformed;
    const std::string ends[2] = {text.substr(0, dash), text.substr(dash + 1)};
    int values[2] = {0, 0};
    Parse verdicts[2];
    for (int k = 0; k < 2; ++k)
        verdicts[k] = parseAddress(ends[k], low, high, &values[k]);
    // A malformed end outweighs one out of range, whichever comes first; *wrong then stays
    // untouched.
    for (Parse verdict : verdicts) {
        if (verdict == Parse::Malformed)
            return Parse::Malformed;
    }
    for (int k = 0; k < 2; ++k) {
        if (verdicts[k] == Parse::OutOfRange) {
            *wrong = ends[k];
            return Parse::OutOfRange;
        }
    }
    *first = values[0];
    *last = values[1];
    return Parse::Valid;
}

// An empty result means success, and only then are *first and *last set.
std::string addressesProblem(const std::string &value, int *first, int *last)
{
    // Only parseRange narrows this to one end; for a single address the message quotes the whole
    // value.
    std::string wrong = value;
    int from = 0, to = 0;
    // One address, as i2cdetect shows it, is the range of that address alone.
    const Parse verdict = value.find('-') == std::string::npos
        ? parseAddress(value, FIRST_DEVICE_ADDRESS, LAST_DEVICE_ADDRESS, &from)
        : parseRange(value, FIRST_DEVICE_ADDRESS, LAST_DEVICE_ADDRESS, &from, &to, &wrong);
    if (value.find('-') == std::string::npos)
        to = from;
    switch (verdict) {
    case Parse::Malformed:
        return "bad address range '" + value + "' for --addresses: give FIRST-LAST or one address, each "
               "hexadecimal (0x38) or decimal (56)";
    case Parse::OutOfRange:
        return "address '" + wrong + "' in --addresses is out of range: give 0x03 to 0x77";
    case Parse::Valid:
        break;
    }
    // parseRange does not compare its ends: "0x40-0x38" arrives here as 64 and 56 and is refused.
    if (from > to)
        return "address range '" + value + "' for --addresses runs backwards: FIRST is above LAST";
    *first = from;
    *last = to;
    return std::string();
}

}  // namespace i2cbus
