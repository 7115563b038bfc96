#pragma once

#include "ImageFrame.h"
#include "SharedBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quillorbit {

class ImageDecoder;

// The decode path chosen from a DDS header.
enum class DDSPixelLayout : uint8_t {
    None = 0,
    DXT1 = 1,
    DXT3 = 2,
    DXT5 = 3,
    A8R8G8B8 = 4,
    X8R8G8B8 = 5,
    R8G8B8 = 6,
    A4R4G4B4 = 7,
    X4R4G4B4 = 8,
    A1R5G5B5 = 9,
    X1R5G5B5 = 10,
    R5G6B5 = 11,
    A8R3G3B2 = 12,
};

unsigned countMaskBits(uint32_t mask);

// Turns the top-level surface of a DDS file into the pixels of its decoder's frame. Every call parses the
// data again from the first byte; no pixel is stored until the whole surface is present.
class DDSImageReader {
public:
    DDSImageReader(ImageDecoder&, std::shared_ptr<SharedBuffer>);

    void setData(std::shared_ptr<SharedBuffer> data) { m_data = std::move(data); }
    void setTargetFrame(ImageFrame* frame) { m_targetFrame = frame; }

    // Size-only: true once the size is read and accepted. Full: true once the frame is complete.
    bool decode(bool onlySize);

private:
    // Where one decoded 4 by 4 block goes: red, green, blue, alpha per pixel, its four rows rowStride
    // bytes apart, so that a row of blocks is decoded straight into four rows of pixels.
    struct ScratchBlock {
        uint8_t* first;
        size_t rowStride;
        uint8_t* pixel(unsigned index) const { return first + (index / 4) * rowStride + (index % 4) * 4; }
    };

    bool decodeDXT(DDSPixelLayout);
    bool decodeRGBA32(bool hasAlpha);
    bool decodeRGB24();
    bool decodePacked16(unsigned redBits, unsigned greenBits, unsigned blueBits, bool hasAlpha);

    // Each decodes the 8 bytes at in into the block. They work on a local pointer rather than the read
    // offset, which the scratch block's byte stores would otherwise force back to memory at every pixel.
    static void decodeDXT1ColorBlock(const uint8_t* in, const ScratchBlock&);
    static void decodeDXTColorBlock(const uint8_t* in, const ScratchBlock&);
    static void decodeDXT3AlphaBlock(const uint8_t* in, const ScratchBlock&);
    static void decodeDXT5AlphaBlock(const uint8_t* in, const ScratchBlock&);

    // The little-endian word at the read offset; callers have tested the length.
    uint32_t readUInt32()
    {
        const uint8_t* p = m_bytes.data() + m_readOffset;
        m_readOffset += 4;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    uint16_t readUInt16()
    {
        const uint8_t* p = m_bytes.data() + m_readOffset;
        m_readOffset += 2;
        return p[0] | p[1] << 8;
    }
    // Whether count more bytes, computed without overflow, follow the read offset.
    bool hasBytes(uint64_t count) const { return m_readOffset <= m_bytes.size() && count <= m_bytes.size() - m_readOffset; }

    ImageDecoder& m_decoder;
    ImageFrame* m_targetFrame { nullptr };
    uint32_t m_readOffset { 0 };
    std::shared_ptr<SharedBuffer> m_data;
    // The data as one block, valid for the length of one decode call.
    std::span<const uint8_t> m_bytes;
};

} // namespace quillorbit
