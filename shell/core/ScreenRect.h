#pragma once

#include <cstdint>

namespace quillorbit {

// A screen rectangle: right and bottom lie just outside the area, so width = right - left.
struct ScreenRect {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// The login window's size, the same in both processes: 402 by 302 pixels.
constexpr ScreenRect kLoginWindowRect { 0, 0, 402, 302 };

} // namespace quillorbit
