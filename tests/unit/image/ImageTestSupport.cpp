/*
 * Builds test inputs and turns results into comparable values for the image decoder tests.
 * Integers are written little-endian: DDSHeader::bytes lays its fields out as a 128-byte DDS
 * header, and tgaHeader writes the 18-byte TGA header followed by identifier bytes. On the output
 * side, frames become vectors of ARGB words, and PNG files are read through libpng's simplified
 * API into the same word form. channelDifference measures the largest per-channel gap between two
 * such words.
 */
#include "ImageTestSupport.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quillorbit::Test {

void appendUInt16(Bytes& bytes, uint16_t value)
{
    // Low byte first: 0x1234 appends 0x34, then 0x12.
    bytes.push_back(value & 0xFF);
    bytes.push_back(value >> 8);
}

void appendUInt32(Bytes& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back((value >> shift) & 0xFF);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes result;
    for (auto& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

DDSHeader DDSHeader::compressed(uint32_t width, uint32_t height, const char code[4])
{
    DDSHeader header;
    header.width = width;
    header.height = height;
    header.pixelFormatFlags = 0x4;
    // Packs the four characters low byte first, so the code appears in the file in its written
    // order. The last byte is widened to uint32_t before its shift by 24, so values of 0x80 and
    // above are not shifted into the sign bit of int.
    header.fourCC = static_cast<uint8_t>(code[0]) | static_cast<uint8_t>(code[1]) << 8 | static_cast<uint8_t>(code[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
    return header;
}

DDSHeader DDSHeader::uncompressed(uint32_t width, uint32_t height, uint32_t bitCount, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha, uint32_t pixelFormatFlags)
{
    DDSHeader header;
    header.width = width;
    header.height = height;
    header.pixelFormatFlags = pixelFormatFlags;
    header.bitCount = bitCount;
    header.masks[0] = red;
    header.masks[1] = green;
    header.masks[2] = blue;
    header.masks[3] = alpha;
    return header;
}

Bytes DDSHeader::bytes() const
{
    Bytes bytes;
    // Eight words fill bytes 0 to 31: magic, header size, flags, height, width, a zero word, depth
    // and another zero word. Height comes before width, so width ends at byte 20.
    for (uint32_t value : { magic, headerSize, flags, height, width, 0u, depth, 0u })
        appendUInt32(bytes, value);
    // Zeros up to byte 76, where the pixel-format words begin.
    bytes.resize(76, 0);
    // Ten words fill bytes 76 to 115, which puts caps at byte 108 and caps2 at byte 112. The
    // resize below zeroes the rest, up to 128.
    for (uint32_t value : { 32u, pixelFormatFlags, fourCC, bitCount, masks[0], masks[1], masks[2], masks[3], caps, caps2 })
        appendUInt32(bytes, value);
    bytes.resize(128, 0);
    return bytes;
}

Bytes tgaHeader(uint8_t imageType, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor, uint8_t identifierLength)
{
    // Byte 0 is the identifier length and byte 2 the image type. The bytes up to 12 are zero, and
    // width, height, depth and descriptor fill bytes 12 to 17.
    Bytes bytes { identifierLength, 0, imageType, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    appendUInt16(bytes, width);
    appendUInt16(bytes, height);
    bytes.push_back(depth);
    bytes.push_back(descriptor);
    // The identifier follows the 18 header bytes as 0xA0, 0xA1 and so on, one byte per unit of the
    // length.
    for (uint8_t i = 0; i < identifierLength; ++i)
        bytes.push_back(0xA0 + i);
    return bytes;
}

std::vector<uint32_t> framePixels(const ImageFrame& frame)
{
    return { frame.pixels().begin(), frame.pixels().end() };
}

bool allZero(const ImageFrame& frame)
{
    return std::all_of(frame.pixels().begin(), frame.pixels().end(), [](uint32_t word) { return !word; });
}

std::optional<Bytes> readFile(const std::filesystem::path& path)
{
    // Binary mode keeps every byte unchanged. A file that cannot be opened gives nullopt.
    std::ifstream input(path, std::ios::binary);
    if (!input)
        return std::nullopt;
    return Bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

std::optional<RGBAImage> readPNG(const std::filesystem::path& path)
{
    auto bytes = readFile(path);
    return bytes ? readPNG(*bytes) : std::nullopt;
}

std::optional<RGBAImage> readPNG(const Bytes& bytes)
{
    png_image image { };
    image.version = PNG_IMAGE_VERSION;
    // If the header cannot be parsed, nullopt is returned before any pixel memory is sized.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    // Asking for RGBA gives four bytes per pixel in the output, which is why the loop below steps
    // by 4.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        // The image is released on this failure path before returning.
        png_image_free(&image);
        return std::nullopt;
    }
    RGBAImage result { image.width, image.height, { } };
    result.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < rgba.size(); i += 4)
        result.pixels.push_back(argb(rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]));
    return result;
}

std::filesystem::path fixturePath(const std::string& name)
{
    // The root directories come from macros defined at build time.
    return std::filesystem::path(QUILLORBIT_SOURCE_DIR) / "tests/unit/image/fixtures" / name;
}

std::filesystem::path corpusPath(const std::string& name)
{
    return std::filesystem::path(QUILLORBIT_SHARED_DIR) / "corpus/images-pillow/Tests/images" / name;
}

// Returns the largest absolute difference over the four 8-bit channels. For example, argb(255, 10,
// 0, 0) against argb(250, 0, 0, 0) gives 10.
unsigned channelDifference(uint32_t a, uint32_t b)
{
    unsigned most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        most = std::max(most, static_cast<unsigned>(std::abs(difference)));
    }
    return most;
}

} // namespace quillorbit::Test
