// SPDX-License-Identifier: MIT
// A character generator ROM named as a command line names it.
#include "lcd/romtables.h"

#include <cctype>

namespace hd44780 {

bool romCode(const std::string &name, RomCode *rom)
{
    const std::string::size_type begin = name.find_first_not_of(" \t");
    const std::string::size_type end = name.find_last_not_of(" \t");
    std::string upper;
    for (std::string::size_type i = begin; begin != std::string::npos && i <= end; ++i)
        upper += char(toupper(static_cast<unsigned char>(name[i])));
    if (upper != "A00" && upper != "A02")
        return false;
    *rom = upper == "A00" ? RomCode::A00 : RomCode::A02;
    return true;
}

}  // namespace hd44780
