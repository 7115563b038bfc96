#pragma once

#include <cstdint>

namespace quillorbit {

// A web window as both processes name it; 0 is no window.
using WindowHandle = uint32_t;

} // namespace quillorbit
