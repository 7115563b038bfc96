#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillorbit {

// What becomes of an image's bytes on their way to an engine that decodes only its own formats: a DDS or
// TGA image, recognised by its first bytes as the decoder factory recognises it, is decoded and handed on
// as a PNG; every other format goes on as it came, for the engine's own decoders.
struct TranscodedImage {
    enum class Outcome : uint8_t {
        // Not DDS or TGA (or fewer than 14 bytes): the bytes go on unchanged.
        PassThrough,
        // DDS or TGA, decoded: png holds the image, non-premultiplied RGBA.
        Decoded,
        // DDS or TGA that does not decode (truncated, refused): the load has failed.
        Broken,
    };
    Outcome outcome { Outcome::PassThrough };
    std::vector<uint8_t> png;
};

// The whole of an image's data, once all of it has arrived.
TranscodedImage transcodeImage(std::span<const uint8_t> bytes);

} // namespace quillorbit
