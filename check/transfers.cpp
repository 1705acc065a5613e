// SPDX-License-Identifier: MIT
#include "transfers.h"

#include "i2c/pcf8574.h"

template <typename Transfer>
int Transfers::attempt(Transfer transfer)
{
    if (brokenError)
        return -brokenError;
    const long place = transfers++;
    int result = transfer();
    if (result >= 0)
        return result;
    const int error = -result;
    result = transfer();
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
