#include "ProductVersion.h"

#include <cstdint>
#include <cstdio>

namespace quillorbit {

namespace {

// The product version compiled into the program, as the high and low words of its two halves.
constexpr uint32_t kProductVersionMS = (QUILLORBIT_VERSION_MAJOR << 16) | QUILLORBIT_VERSION_MINOR;
constexpr uint32_t kProductVersionLS = (QUILLORBIT_VERSION_PATCH << 16) | QUILLORBIT_VERSION_TWEAK;

} // namespace

std::string productVersionUtf8()
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", kProductVersionMS >> 16, kProductVersionMS & 0xffff,
        kProductVersionLS >> 16, kProductVersionLS & 0xffff);
    return text;
}

std::u16string productVersionString()
{
    std::string text = productVersionUtf8();
    return std::u16string(text.begin(), text.end());
}

} // namespace quillorbit
