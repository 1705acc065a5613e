// SPDX-License-Identifier: MIT
#include "transfers.h"

#include "i2c/pcf8574.h"

#include <cerrno>

template <typename Transfer>
int Transfers::attempt(Transfer transfer)
{
    if (brokenError)
        return -brokenError;
    // The number is taken before the first try and covers both, so a retried transfer still counts
    // once, and one refused above is not counted.
    const long place = transfers++;
    int result = transfer();
    if (result >= 0)
        return result;
    const int error = -result;
    result = transfer();
    // Keeps the first try's errno, while brokenError takes the second's: ETIMEDOUT then ENXIO is
    // listed as ETIMEDOUT, but error() gives ENXIO.
    failed.push_back({current, error, result >= 0, place});
    if (result < 0)
        brokenError = -result;
    return result;
}

int Transfers::write(uint8_t pins)
{
    return attempt([&] { return wire.write(pins); });
}

int Transfers::read()
{
    return attempt([&] { return wire.read(); });
}

// What a bus failure means, by its errno.
std::string busAdvice(int error)
{
    // Expects the positive errno, as error() gives it; a negated one would match neither test and
    // get the general advice.
    if (error == ETIMEDOUT || error == EAGAIN)
        return "the clock line is held low or the pull-ups are missing: check SCL and the pull-up resistors";
    if (error == ENXIO || error == EREMOTEIO)
        return "the device stopped acknowledging: check its power (VCC, GND) and the SDA and SCL joints";
    return "a bus error: check the SDA and SCL wires and their joints, and keep them short";
}
