// SPDX-License-Identifier: MIT
#include "devicereport.h"
#include "otherfamilies.h"
#include "pcf8574check.h"

const std::vector<FamilyCheck> &families()
{
    // Built on the first call; later calls return the same list.
    static const std::vector<FamilyCheck> list{checkNative, checkMcp230xx, checkPcf8574};
    return list;
}
