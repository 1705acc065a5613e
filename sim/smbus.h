// SPDX-License-Identifier: MIT
// SMBus transactions on an adapter that speaks plain I2C, as the kernel
// emulates them (i2c_smbus_xfer_emulated): each becomes one write message,
// or a write and a read, with the SMBus packet error check when asked.
// Internal to the simulator.
#ifndef SIM_SMBUS_H
#define SIM_SMBUS_H

#include "i2cmessage.h"

#include <linux/i2c.h>

#include <functional>
#include <vector>

namespace sim {

// One I2C_SMBUS request as i2c-dev passes it on: read_write, command, size
// and a copy of the caller's data.
struct SmbusRequest {
    int address = 0;
    bool pec = false;
    uint8_t readWrite = 0;
    uint8_t command = 0;
    uint32_t size = 0;
    i2c_smbus_data data{};
};

// Runs the request through `transfer` (the adapter: the number of messages
// done, or a negative errno) and fills request.data with what was read.
// Gives 0 or a negative errno, as the kernel's SMBus layer does.
int smbusTransfer(SmbusRequest &request, const std::function<int(std::vector<Message> &)> &transfer);

}  // namespace sim

#endif
