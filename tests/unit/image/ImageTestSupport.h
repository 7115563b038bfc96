#pragma once

#include "ImageDecoder.h"
#include "ImageFrame.h"
#include "SharedBuffer.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillorbit::Test {

using Bytes = std::vector<uint8_t>;

void appendUInt16(Bytes&, uint16_t);
void appendUInt32(Bytes&, uint32_t);
Bytes concat(std::initializer_list<Bytes>);

// The 128 bytes before a DDS surface, every field as written.
struct DDSHeader {
    uint32_t magic { 0x20534444 };
    uint32_t headerSize { 124 };
    uint32_t flags { 0x1007 };
    uint32_t height { 0 };
    uint32_t width { 0 };
    uint32_t depth { 0 };
    uint32_t pixelFormatFlags { 0x4 };
    uint32_t fourCC { 0 };
    uint32_t bitCount { 0 };
    uint32_t masks[4] { }; // red, green, blue, alpha
    uint32_t caps { 0x1000 };
    uint32_t caps2 { 0 };

    static DDSHeader compressed(uint32_t width, uint32_t height, const char fourCC[4]);
    static DDSHeader uncompressed(uint32_t width, uint32_t height, uint32_t bitCount, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha, uint32_t pixelFormatFlags);
    Bytes bytes() const;
};

// An 18-byte TGA header followed by an image identifier of identifierLength bytes.
Bytes tgaHeader(uint8_t imageType, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor, uint8_t identifierLength = 0);

// A decoder given bytes as its whole data, or as data still to be continued.
template<typename Decoder>
std::unique_ptr<Decoder> decoderFor(const Bytes& bytes, bool allDataReceived = true, AlphaOption alpha = AlphaOption::NotPremultiplied)
{
    auto decoder = std::make_unique<Decoder>(alpha, GammaAndColorProfileOption::Applied);
    decoder->appendData(SharedBuffer::create(bytes), allDataReceived);
    return decoder;
}

constexpr uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return ImageFrame::packWord(r, g, b, a);
}

std::vector<uint32_t> framePixels(const ImageFrame&);
bool allZero(const ImageFrame&);

std::optional<Bytes> readFile(const std::filesystem::path&);

// An image read with libpng as 8-bit RGBA, as ARGB words, row by row.
struct RGBAImage {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint32_t> pixels;
};
std::optional<RGBAImage> readPNG(const std::filesystem::path&);
std::optional<RGBAImage> readPNG(const Bytes&);

std::filesystem::path fixturePath(const std::string& name);
std::filesystem::path corpusPath(const std::string& name);

// The largest difference of one channel between two ARGB words.
unsigned channelDifference(uint32_t, uint32_t);

} // namespace quillorbit::Test
