#pragma once

#include <cstdint>

namespace quillorbit {

// Sizes are unsigned: a DDS header may give a width above 2^31 with a height of 0, which the size limit
// accepts, and a signed width would turn it negative.
struct ImageSize {
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(const ImageSize&) const = default;
};

struct ImageRect {
    uint32_t x { 0 };
    uint32_t y { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(const ImageRect&) const = default;
};

} // namespace quillorbit
