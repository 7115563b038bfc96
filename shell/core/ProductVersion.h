#pragma once

#include <string>

namespace quillorbit {

// "%d.%d.%d.%d" of the program's product version, each part an unsigned 16-bit number.
std::u16string productVersionString();
std::string productVersionUtf8();

} // namespace quillorbit
