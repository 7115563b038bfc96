#pragma once

#include "ImageFrame.h"

#include <cstdint>
#include <vector>

namespace quillorbit {

// How a frame is written as PNG: Fast for a PNG that only passes between two processes of this machine
// (lowest compression, unfiltered), Default for a file to keep.
enum class PNGCompression : uint8_t { Fast, Default };

// The frame's pixels as an 8-bit RGBA PNG, the words' alpha as they are; false where libpng fails.
bool encodePNG(const ImageFrame&, PNGCompression, std::vector<uint8_t>& out);

} // namespace quillorbit
