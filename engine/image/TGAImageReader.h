#pragma once

#include "ImageFrame.h"
#include "SharedBuffer.h"

#include <cstdint>
#include <memory>
#include <span>

namespace quillorbit {

class ImageDecoder;

// Turns a true-colour TGA file (24 or 32 bits, uncompressed or run-length encoded) into the pixels of its
// decoder's frame. Every call reads the data again from the first byte.
class TGAImageReader {
public:
    TGAImageReader(ImageDecoder&, std::shared_ptr<SharedBuffer>);

    void setData(std::shared_ptr<SharedBuffer> data) { m_data = std::move(data); }
    void setTargetFrame(ImageFrame* frame) { m_targetFrame = frame; }

    // Size-only: true once the size is read and accepted. Full: true once the frame is complete.
    bool decode(bool onlySize);

private:
    bool decodeUncompressed();
    bool decodeRLE();
    template<unsigned bytesPerPixel> bool decodeUncompressed();
    template<unsigned bytesPerPixel> bool decodeRLE();

    // The first word of the frame row that data row dataRow fills.
    uint32_t* rowStart(uint32_t dataRow, const ImageSize&);
    size_t bytesLeft() const { return m_readOffset <= m_bytes.size() ? m_bytes.size() - m_readOffset : 0; }

    ImageDecoder& m_decoder;
    ImageFrame* m_targetFrame { nullptr };
    uint32_t m_readOffset { 0 };
    std::shared_ptr<SharedBuffer> m_data;
    // Whether the first row of the data is the bottom row of the image.
    bool m_bottomUp { false };
    // 3 or 4 once a full call has read the depth.
    uint8_t m_bytesPerPixel { 0 };
    // The data as one block, valid for the length of one decode call.
    std::span<const uint8_t> m_bytes;
};

} // namespace quillorbit
