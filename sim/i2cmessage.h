// SPDX-License-Identifier: MIT
// One I2C message as the kernel's i2c core hands it to an adapter: an
// address, the flags of struct i2c_msg (I2C_M_RD for a read) and the bytes
// to send, or room for the bytes to receive. Internal to the simulator.
#ifndef SIM_I2CMESSAGE_H
#define SIM_I2CMESSAGE_H

#include <cstdint>
#include <vector>

namespace sim {

struct Message {
    int address = 0;
    unsigned flags = 0;
    std::vector<uint8_t> data;
};

}  // namespace sim

#endif
