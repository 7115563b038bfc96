/*
 * Decodes uncompressed and run-length TGA data of 24 or 32 bits per pixel into the target frame.
 * Each call reads the 18-byte header again, has the decoder accept the size, sets up the frame,
 * then picks a loop by encoding and pixel size. Bytes stored blue, green, red are written as red,
 * green, blue through writePixel. rowStart places the rows and flips them unless the descriptor
 * asks for top-down order. The frame is marked complete only once every pixel has been read.
 */
#include "TGAImageReader.h"

#include "ImageDecoder.h"

#include <algorithm>

namespace quillorbit {

namespace {

constexpr size_t headerLength = 18;
constexpr uint8_t topDownDescriptorBit = 0x20;

enum class TGAEncoding { Uncompressed, RunLength, Unsupported };

TGAEncoding encodingForImageType(uint8_t imageType)
{
    switch (imageType) {
    case 2: // true colour
    case 3: // grey-scale, read as true colour
        return TGAEncoding::Uncompressed;
    case 10:
    case 11:
        return TGAEncoding::RunLength;
    default:
        return TGAEncoding::Unsupported;
    }
}

} // namespace

TGAImageReader::TGAImageReader(ImageDecoder& decoder, std::shared_ptr<SharedBuffer> data)
    : m_decoder(decoder)
    , m_data(std::move(data))
{
}

bool TGAImageReader::decode(bool onlySize)
{
    // Every call starts over from the header and takes m_bytes afresh, since data() may have
    // merged the segments and moved the bytes.
    m_readOffset = 0;
    m_bytes = m_data ? m_data->data() : std::span<const uint8_t>();
    if (m_bytes.size() < headerLength)
        return false;

    const uint8_t* header = m_bytes.data();
    uint8_t identifierLength = header[0];
    uint8_t imageType = header[2];
    // These are 16-bit little-endian fields, so 65535 is the largest dimension; 65535 × 65535 is
    // above the decoder's pixel limit and is refused there.
    uint16_t width = header[12] | header[13] << 8;
    uint16_t height = header[14] | header[15] << 8;
    uint8_t depth = header[16];
    uint8_t descriptor = header[17];
    // Bit 5 clear, as in descriptor 0x00, means the file stores the bottom row first.
    m_bottomUp = !(descriptor & topDownDescriptorBit);
    // Skips the image identifier, which may leave the offset past the end of the data.
    m_readOffset = headerLength + identifierLength;

    // A refused size has already marked the decoder failed inside acceptSize.
    if (!m_decoder.acceptSize(width, height))
        return false;
    // A size-only call stops before the image type is checked, so an unsupported type still
    // reports its size.
    if (onlySize)
        return true;

    TGAEncoding encoding = encodingForImageType(imageType);
    if (encoding == TGAEncoding::Unsupported)
        return false;

    if (!m_targetFrame)
        return false;
    // Out of memory fails the decoder at once; a frame of another size fails only this call, and
    // the decoder fails once all the data has arrived.
    switch (setUpFrameForImage(*m_targetFrame, width, height)) {
    case FrameSetUp::Ready:
        break;
    case FrameSetUp::OutOfMemory:
        return m_decoder.markFailed();
    case FrameSetUp::OtherSize:
        return false;
    }

    if (depth != 24 && depth != 32)
        return false;
    // This replaces the opaque flag that setUpFrameForImage set: every 32-bit image counts as
    // having alpha, whatever its alpha bytes hold.
    m_targetFrame->setHasAlpha(depth == 32);
    m_bytesPerPixel = depth / 8;

    if (!(encoding == TGAEncoding::Uncompressed ? decodeUncompressed() : decodeRLE()))
        return false;
    m_targetFrame->setStatus(ImageFrame::Status::Complete);
    return true;
}

uint32_t* TGAImageReader::rowStart(uint32_t dataRow, const ImageSize& size)
{
    // Example: for a bottom-up image of height 4, data row 0 goes to frame row 3 and data row 3 to
    // frame row 0.
    return m_targetFrame->pixelAt(0, m_bottomUp ? size.height - 1 - dataRow : dataRow);
}

bool TGAImageReader::decodeUncompressed()
{
    return m_bytesPerPixel == 4 ? decodeUncompressed<4>() : decodeUncompressed<3>();
}

bool TGAImageReader::decodeRLE()
{
    return m_bytesPerPixel == 4 ? decodeRLE<4>() : decodeRLE<3>();
}

// The pixel size is a constant in the loops so that the compiler can vectorise them.
template<unsigned bytesPerPixel>
bool TGAImageReader::decodeUncompressed()
{
    ImageSize size = m_decoder.imageSize();
    uint64_t byteCount = static_cast<uint64_t>(bytesPerPixel) * size.width * size.height;
    // The whole pixel block must be present before any pixel is written, so a truncated file
    // leaves the frame as it was.
    if (bytesLeft() < byteCount)
        return false;
    // A width or height of 0 completes the frame with no bytes read.
    if (!byteCount)
        return true;
    const uint8_t* p = m_bytes.data() + m_readOffset;
    for (uint32_t dataRow = 0; dataRow < size.height; ++dataRow) {
        uint32_t* word = rowStart(dataRow, size);
        for (uint32_t x = 0; x < size.width; ++x, p += bytesPerPixel)
            m_targetFrame->writePixel(word + x, p[2], p[1], p[0], bytesPerPixel == 4 ? p[3] : 255);
    }
    m_readOffset += byteCount;
    return true;
}

template<unsigned bytesPerPixel>
bool TGAImageReader::decodeRLE()
{
    ImageSize size = m_decoder.imageSize();
    uint64_t pixelCount = static_cast<uint64_t>(size.width) * size.height;
    if (!pixelCount)
        return true;
    // An image identifier may claim more bytes than there are.
    if (m_readOffset > m_bytes.size())
        return false;
    // Local cursors: the frame's words could alias members, which would then be reloaded at every pixel.
    const uint8_t* in = m_bytes.data() + m_readOffset;
    const uint8_t* end = m_bytes.data() + m_bytes.size();
    uint64_t index = 0;
    // Where pixel number index goes: its column and the start of its frame row.
    uint32_t column = 0;
    uint32_t dataRow = 0;
    uint32_t* row = pixelCount ? rowStart(0, size) : nullptr;
    ImageFrame& frame = *m_targetFrame;
    bool complete = true;
    while (index < pixelCount) {
        if (in == end) {
            complete = false;
            break;
        }
        unsigned packetHeader = *in++;
        bool isRun = packetHeader & 0x80;
        // Example: header 0x83 is a run of 4 copies of one pixel (0x83 − 127), and header 0x03 is
        // 4 literal pixels (3 + 1); either kind covers 1 to 128 pixels.
        unsigned count = isRun ? packetHeader - 127 : packetHeader + 1;
        size_t packetBytes = static_cast<size_t>(isRun ? 1 : count) * bytesPerPixel;
        // A packet cut short stops the decode as incomplete; the pixels written so far stay, and
        // the next call writes them again from the start.
        if (static_cast<size_t>(end - in) < packetBytes) {
            complete = false;
            break;
        }
        const uint8_t* p = in;
        in += packetBytes;
        // Pixels past the last one are read and dropped.
        uint64_t left = pixelCount - index < count ? pixelCount - index : count;
        // index may go past pixelCount here, which ends the outer loop after this packet.
        index += count;
        // A run's pixel is converted, and premultiplied if set, only once, then copied into every
        // word of the run.
        uint32_t runWord = 0;
        if (isRun)
            frame.writePixel(&runWord, p[2], p[1], p[0], bytesPerPixel == 4 ? p[3] : 255);
        // The packet's pixels row piece by row piece: a packet may cross the end of a row.
        while (left) {
            // Example: with width 5, column 3 and 4 pixels left, 2 go to this row, then column
            // wraps to 0 and the other 2 start the next row.
            uint32_t piece = std::min<uint64_t>(left, size.width - column);
            uint32_t* word = row + column;
            if (isRun) {
                for (uint32_t i = 0; i < piece; ++i)
                    word[i] = runWord;
            } else {
                for (uint32_t i = 0; i < piece; ++i, p += bytesPerPixel)
                    frame.writePixel(word + i, p[2], p[1], p[0], bytesPerPixel == 4 ? p[3] : 255);
            }
            left -= piece;
            column += piece;
            // After the last row, dataRow equals the height and row is not moved; since left was
            // capped at pixelCount − index, it is 0 by then.
            if (column == size.width) {
                column = 0;
                if (++dataRow < size.height)
                    row = rowStart(dataRow, size);
            }
        }
    }
    // Records how far the packets were consumed, even when the loop stopped early.
    m_readOffset = in - m_bytes.data();
    return complete;
}

} // namespace quillorbit
