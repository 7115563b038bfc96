/*
 * Decodes the top level of an uncompressed or DXT-compressed DDS image into the decoder's target
 * frame. decode() restarts at byte 0 on every call and reads the header in stages, checking the
 * buffer length before each stage. It maps the pixel format to a DDSPixelLayout, sets up the frame
 * and hands the pixel data at byte 128 to one per-layout routine. DXT blocks pass through a strip
 * of four pixel rows before being stored; the uncompressed routines store directly.
 */
#include "DDSImageReader.h"

#include "ImageDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quillorbit {

namespace {

constexpr uint32_t ddsMagic = 0x20534444; // "DDS "
constexpr uint32_t ddsHeaderSize = 124;
constexpr uint32_t requiredHeaderFlags = 0x1007; // caps, height, width, pixel format
constexpr uint32_t depthHeaderFlag = 0x800000;
constexpr uint32_t pixelFormatAlphaPixels = 0x1;
constexpr uint32_t pixelFormatFourCC = 0x4;
constexpr uint32_t pixelFormatRGB = 0x40;
constexpr uint32_t textureCaps = 0x8 | 0x1000 | 0x400000; // complex, texture, mipmap
constexpr uint32_t pixelDataOffset = 128;
// DXT blocks decoded before their pixels are stored: 256 blocks are four rows of 1024 pixels, 16 KB.
constexpr unsigned blocksPerStrip = 256;

// Packs four characters with the first in the low byte, the same order as ddsMagic.
constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8 | static_cast<uint8_t>(c) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// An n-bit value widened to 8 bits, truncating: floor(v × 255 / (2^n − 1)).
inline unsigned widen(unsigned value, unsigned bits)
{
    // With 5 bits, 31 gives 255 and 16 gives 4080 / 31 = 131; with 4 bits this is a multiply by
    // 17.
    return value * 255 / ((1u << bits) - 1);
}

DDSPixelLayout layoutFor16Bits(unsigned red, unsigned green, unsigned blue, unsigned alpha)
{
    struct Counts {
        unsigned red, green, blue, alpha;
        DDSPixelLayout layout;
    };
    static constexpr Counts layouts[] = {
        { 4, 4, 4, 4, DDSPixelLayout::A4R4G4B4 },
        { 4, 4, 4, 0, DDSPixelLayout::X4R4G4B4 },
        { 5, 5, 5, 1, DDSPixelLayout::A1R5G5B5 },
        { 5, 5, 5, 0, DDSPixelLayout::X1R5G5B5 },
        { 3, 3, 2, 8, DDSPixelLayout::A8R3G3B2 },
    };
    // 5:6:5 is chosen before the table whatever the alpha count; every other combination must
    // match a row exactly, alpha included, or None is returned.
    if (red == 5 && green == 6 && blue == 5)
        return DDSPixelLayout::R5G6B5;
    for (auto& entry : layouts) {
        if (entry.red == red && entry.green == green && entry.blue == blue && entry.alpha == alpha)
            return entry.layout;
    }
    return DDSPixelLayout::None;
}

} // namespace

unsigned countMaskBits(uint32_t mask)
{
    // A channel's width is its mask's set-bit count: 0xF800 gives 5.
    return std::popcount(mask);
}

DDSImageReader::DDSImageReader(ImageDecoder& decoder, std::shared_ptr<SharedBuffer> data)
    : m_decoder(decoder)
    , m_data(std::move(data))
{
}

bool DDSImageReader::decode(bool onlySize)
{
    m_readOffset = 0;
    m_bytes = m_data ? m_data->data() : std::span<const uint8_t>();
    // Twenty bytes cover the five words read next; a size-only call needs nothing past them.
    if (m_bytes.size() < 20)
        return false;

    uint32_t magic = readUInt32();
    uint32_t headerSize = readUInt32();
    uint32_t flags = readUInt32();
    if (magic != ddsMagic || headerSize != ddsHeaderSize || (flags & requiredHeaderFlags) != requiredHeaderFlags)
        return false;

    uint32_t height = readUInt32();
    uint32_t width = readUInt32();
    // The routines below take the size from m_decoder.imageSize(), not from these fields.
    if (!m_decoder.acceptSize(width, height))
        return false;
    if (onlySize)
        return true;

    if (m_bytes.size() < 32)
        return false;
    readUInt32(); // pitch or linear size: rows have no padding
    uint32_t depth = readUInt32();
    readUInt32(); // mipmap count: only the top level is read
    if ((flags & depthHeaderFlag) && depth)
        return false; // volume texture

    // Skipping the reserved words puts the pixel format at byte 76; byte 108 is where its last
    // mask ends.
    m_readOffset += 44; // reserved
    if (m_bytes.size() < 108)
        return false;
    readUInt32(); // pixel-format size
    uint32_t pixelFormatFlags = readUInt32();
    uint32_t pixelFourCC = readUInt32();

    DDSPixelLayout layout = DDSPixelLayout::None;
    if (pixelFormatFlags & pixelFormatFourCC) {
        if (pixelFourCC == fourCC('D', 'X', 'T', '1'))
            layout = DDSPixelLayout::DXT1;
        else if (pixelFourCC == fourCC('D', 'X', 'T', '3'))
            layout = DDSPixelLayout::DXT3;
        else if (pixelFourCC == fourCC('D', 'X', 'T', '5'))
            layout = DDSPixelLayout::DXT5;
        else
            return false;
        // A FourCC format skips the bit count and the four masks, which it does not use.
        m_readOffset = 108;
    } else {
        if (!(pixelFormatFlags & pixelFormatRGB))
            return false;
        uint32_t bitCount = readUInt32();
        unsigned red = countMaskBits(readUInt32());
        unsigned green = countMaskBits(readUInt32());
        unsigned blue = countMaskBits(readUInt32());
        uint32_t alphaMask = readUInt32();
        // The alpha mask counts only when the alpha flag is set, so a 32-bit format is A8R8G8B8
        // only with that flag and an 8-bit mask.
        unsigned alpha = (pixelFormatFlags & pixelFormatAlphaPixels) ? countMaskBits(alphaMask) : 0;
        if (bitCount == 32)
            layout = alpha == 8 ? DDSPixelLayout::A8R8G8B8 : DDSPixelLayout::X8R8G8B8;
        else if (bitCount == 24)
            layout = DDSPixelLayout::R8G8B8;
        else if (bitCount == 16)
            layout = layoutFor16Bits(red, green, blue, alpha);
        // Any other bit count, or 16-bit widths outside the table, leaves None and fails; 24- and
        // 32-bit formats ignore the colour masks' widths.
        if (layout == DDSPixelLayout::None)
            return false;
    }

    if (m_bytes.size() < 116)
        return false;
    uint32_t caps = readUInt32();
    uint32_t caps2 = readUInt32();
    // At least one texture caps bit is required, and any nonzero second caps word is refused.
    if (!(caps & textureCaps) || caps2)
        return false;
    // Pixel data starts right after the 4-byte magic and the 124-byte header.
    m_readOffset = pixelDataOffset;

    if (!m_targetFrame)
        return false;
    // Out of memory marks the decoder failed and returns that result; a frame set up at another
    // size just fails this call.
    switch (setUpFrameForImage(*m_targetFrame, width, height)) {
    case FrameSetUp::Ready:
        break;
    case FrameSetUp::OutOfMemory:
        return m_decoder.markFailed();
    case FrameSetUp::OtherSize:
        return false;
    }

    bool complete = false;
    switch (layout) {
    case DDSPixelLayout::DXT1:
    case DDSPixelLayout::DXT3:
    case DDSPixelLayout::DXT5:
        complete = decodeDXT(layout);
        break;
    case DDSPixelLayout::A8R8G8B8:
        complete = decodeRGBA32(true);
        break;
    case DDSPixelLayout::X8R8G8B8:
        complete = decodeRGBA32(false);
        break;
    case DDSPixelLayout::R8G8B8:
        complete = decodeRGB24();
        break;
    case DDSPixelLayout::A4R4G4B4:
        complete = decodePacked16(4, 4, 4, true);
        break;
    case DDSPixelLayout::X4R4G4B4:
        complete = decodePacked16(4, 4, 4, false);
        break;
    case DDSPixelLayout::A1R5G5B5:
        complete = decodePacked16(5, 5, 5, true);
        break;
    case DDSPixelLayout::X1R5G5B5:
        complete = decodePacked16(5, 5, 5, false);
        break;
    case DDSPixelLayout::R5G6B5:
        complete = decodePacked16(5, 6, 5, false);
        break;
    case DDSPixelLayout::A8R3G3B2:
        complete = decodePacked16(3, 3, 2, true);
        break;
    case DDSPixelLayout::None:
        break;
    }
    if (!complete)
        return false;
    // The frame is marked complete only once the whole top level has decoded.
    m_targetFrame->setStatus(ImageFrame::Status::Complete);
    return true;
}

bool DDSImageReader::decodeRGBA32(bool hasAlpha)
{
    m_targetFrame->setHasAlpha(hasAlpha);
    ImageSize size = m_decoder.imageSize();
    // 64-bit arithmetic keeps width × height × 4 from wrapping before hasBytes checks it.
    uint64_t pixelCount = static_cast<uint64_t>(size.width) * size.height;
    if (!hasBytes(pixelCount * 4))
        return false;
    // A width of 0 with a height of millions would otherwise walk millions of empty rows.
    if (!pixelCount)
        return true;
    const uint8_t* p = m_bytes.data() + m_readOffset;
    // The loop writes one run from pixel (0, 0), treating the frame's rows as contiguous.
    uint32_t* word = m_targetFrame->pixelAt(0, 0);
    // Source bytes are blue, green, red, alpha; the opaque path packs words directly with alpha
    // 255, while the alpha path goes through writePixel.
    if (hasAlpha) {
        for (uint64_t i = 0; i < pixelCount; ++i, p += 4)
            m_targetFrame->writePixel(word + i, p[2], p[1], p[0], p[3]);
    } else {
        for (uint64_t i = 0; i < pixelCount; ++i, p += 4)
            word[i] = ImageFrame::packWord(p[2], p[1], p[0], 255);
    }
    m_readOffset += pixelCount * 4;
    return true;
}

bool DDSImageReader::decodeRGB24()
{
    m_targetFrame->setHasAlpha(false);
    ImageSize size = m_decoder.imageSize();
    uint64_t pixelCount = static_cast<uint64_t>(size.width) * size.height;
    if (!hasBytes(pixelCount * 3))
        return false;
    // A width of 0 with a height of millions would otherwise walk millions of empty rows.
    if (!pixelCount)
        return true;
    const uint8_t* p = m_bytes.data() + m_readOffset;
    // Each row is stored through its own pixelAt(0, y), reading blue, green, red per pixel.
    for (uint32_t y = 0; y < size.height; ++y) {
        uint32_t* word = m_targetFrame->pixelAt(0, y);
        for (uint32_t x = 0; x < size.width; ++x, p += 3)
            word[x] = ImageFrame::packWord(p[2], p[1], p[0], 255);
    }
    m_readOffset += pixelCount * 3;
    return true;
}

bool DDSImageReader::decodePacked16(unsigned redBits, unsigned greenBits, unsigned blueBits, bool hasAlpha)
{
    m_targetFrame->setHasAlpha(hasAlpha);
    ImageSize size = m_decoder.imageSize();
    uint64_t pixelCount = static_cast<uint64_t>(size.width) * size.height;
    if (!hasBytes(pixelCount * 2))
        return false;
    // A width of 0 with a height of millions would otherwise walk millions of empty rows.
    if (!pixelCount)
        return true;
    // Alpha takes the bits above the colours: A1R5G5B5 gets 1 bit at shift 15, widened to 0 or
    // 255; A8R3G3B2 gets 8 bits at shift 8; R5G6B5 gets none.
    unsigned alphaBits = 16 - redBits - greenBits - blueBits;
    unsigned greenShift = blueBits;
    unsigned redShift = blueBits + greenBits;
    unsigned alphaShift = redShift + redBits;
    for (uint32_t y = 0; y < size.height; ++y) {
        uint32_t* word = m_targetFrame->pixelAt(0, y);
        for (uint32_t x = 0; x < size.width; ++x) {
            // In R5G6B5, 0xF800 gives red 255 with green and blue 0.
            unsigned value = readUInt16();
            unsigned blue = widen(value & ((1u << blueBits) - 1), blueBits);
            unsigned green = widen((value >> greenShift) & ((1u << greenBits) - 1), greenBits);
            unsigned red = widen((value >> redShift) & ((1u << redBits) - 1), redBits);
            unsigned alpha = hasAlpha ? widen(value >> alphaShift, alphaBits) : 255;
            m_targetFrame->writePixel(word + x, red, green, blue, alpha);
        }
    }
    return true;
}

bool DDSImageReader::decodeDXT(DDSPixelLayout layout)
{
    m_targetFrame->setHasAlpha(layout != DDSPixelLayout::DXT1);
    ImageSize size = m_decoder.imageSize();
    // Partial blocks round up: a width of 10 needs 3 blocks, whose last two columns lie outside
    // the image.
    uint64_t blocksWide = (static_cast<uint64_t>(size.width) + 3) / 4;
    uint64_t blocksHigh = (static_cast<uint64_t>(size.height) + 3) / 4;
    // DXT1 stores 8 bytes of colour per block; DXT3 and DXT5 put 8 bytes of alpha before theirs.
    uint64_t blockBytes = layout == DDSPixelLayout::DXT1 ? 8 : 16;
    // Every block is checked for before any is decoded, so the loop reads with no further bounds
    // checks.
    if (!hasBytes(blocksWide * blocksHigh * blockBytes))
        return false;
    if (!blocksWide || !blocksHigh)
        return true;

    // Blocks are decoded a run at a time into four rows of RGBA, which are then stored row by row: the
    // store loop runs over many pixels and is vectorised, where a block's four at a time would not be.
    uint8_t strip[4][blocksPerStrip * 4][4];
    const uint8_t* in = m_bytes.data() + m_readOffset;
    ImageFrame& frame = *m_targetFrame;
    for (uint64_t blockY = 0; blockY < blocksHigh; ++blockY) {
        uint32_t top = blockY * 4;
        // The last block row may cover fewer image rows: a height of 10 leaves 2 rows in the block
        // row starting at 8.
        unsigned rows = size.height - top < 4 ? size.height - top : 4;
        for (uint64_t firstBlock = 0; firstBlock < blocksWide; firstBlock += blocksPerStrip) {
            // A width of 5000 is 1250 blocks, stored in strips of 256, 256, 256, 256 and 226.
            unsigned stripBlocks = std::min<uint64_t>(blocksPerStrip, blocksWide - firstBlock);
            for (unsigned blockX = 0; blockX < stripBlocks; ++blockX) {
                // The scratch view starts at this block's first pixel in the strip's top row, with
                // one strip row's byte length.
                ScratchBlock block { strip[0][blockX * 4], sizeof(strip[0]) };
                switch (layout) {
                case DDSPixelLayout::DXT1:
                    decodeDXT1ColorBlock(in, block);
                    break;
                case DDSPixelLayout::DXT3:
                    decodeDXT3AlphaBlock(in, block);
                    decodeDXTColorBlock(in + 8, block);
                    break;
                default:
                    decodeDXT5AlphaBlock(in, block);
                    decodeDXTColorBlock(in + 8, block);
                    break;
                }
                in += blockBytes;
            }
            // Only the pixels inside the image: the last blocks of a row or column may reach past it.
            uint32_t left = firstBlock * 4;
            // With width 10, the strip's 12 decoded columns are cut to 10.
            uint32_t columns = std::min<uint64_t>(stripBlocks * 4, size.width - left);
            for (unsigned row = 0; row < rows; ++row) {
                uint32_t* word = frame.pixelAt(left, top + row);
                const uint8_t (*pixel)[4] = strip[row];
                for (uint32_t column = 0; column < columns; ++column)
                    frame.writePixel(word + column, pixel[column][0], pixel[column][1], pixel[column][2], pixel[column][3]);
            }
        }
    }
    // The offset ends just past the last block read.
    m_readOffset = in - m_bytes.data();
    return true;
}

namespace {

struct Color {
    unsigned red, green, blue;
};

// A 5:6:5 endpoint as 8 bits a channel, its low bits left 0.
inline Color expandEndpoint(uint16_t color)
{
    // 0xFFFF expands to 248, 252, 248, not pure white.
    return { static_cast<unsigned>(color >> 11) << 3, static_cast<unsigned>((color >> 5) & 0x3F) << 2, static_cast<unsigned>(color & 0x1F) << 3 };
}

inline void setEntry(uint8_t* entry, const Color& color, uint8_t alpha)
{
    entry[0] = color.red;
    entry[1] = color.green;
    entry[2] = color.blue;
    entry[3] = alpha;
}

// A weighted average, truncated: weights 2 and 1 between red 248 and 0 give 496 / 3 = 165.
inline Color mix(const Color& a, unsigned weightA, const Color& b, unsigned weightB)
{
    unsigned total = weightA + weightB;
    return { (weightA * a.red + weightB * b.red) / total, (weightA * a.green + weightB * b.green) / total, (weightA * a.blue + weightB * b.blue) / total };
}

} // namespace

// Endpoints are little-endian, and comparing their raw 16-bit values picks the mode: greater gives
// four opaque colours, otherwise three and a transparent entry.
void DDSImageReader::decodeDXT1ColorBlock(const uint8_t* in, const ScratchBlock& block)
{
    uint16_t color0 = in[0] | in[1] << 8;
    uint16_t color1 = in[2] | in[3] << 8;
    Color c0 = expandEndpoint(color0);
    Color c1 = expandEndpoint(color1);
    uint8_t palette[4][4];
    setEntry(palette[0], c0, 255);
    setEntry(palette[1], c1, 255);
    if (color0 > color1) {
        setEntry(palette[2], mix(c0, 2, c1, 1), 255);
        setEntry(palette[3], mix(c0, 1, c1, 2), 255);
    } else {
        // The fourth colour is the average made transparent, not black.
        Color average = mix(c0, 1, c1, 1);
        setEntry(palette[2], average, 255);
        setEntry(palette[3], average, 0);
    }
    // Each of the next four bytes is one row, two bits a pixel, with the first column in the
    // lowest bits.
    for (unsigned row = 0; row < 4; ++row) {
        unsigned indices = in[4 + row];
        for (unsigned column = 0; column < 4; ++column, indices >>= 2)
            std::memcpy(block.pixel(row * 4 + column), palette[indices & 3], 4);
    }
}

// DXT3 and DXT5 colour blocks always use the four-colour palette and write only red, green and
// blue, keeping the alpha decoded just before.
void DDSImageReader::decodeDXTColorBlock(const uint8_t* in, const ScratchBlock& block)
{
    Color c0 = expandEndpoint(in[0] | in[1] << 8);
    Color c1 = expandEndpoint(in[2] | in[3] << 8);
    Color palette[4] = { c0, c1, mix(c0, 2, c1, 1), mix(c0, 1, c1, 2) };
    for (unsigned row = 0; row < 4; ++row) {
        unsigned indices = in[4 + row];
        for (unsigned column = 0; column < 4; ++column, indices >>= 2) {
            uint8_t* pixel = block.pixel(row * 4 + column);
            const Color& color = palette[indices & 3];
            pixel[0] = color.red;
            pixel[1] = color.green;
            pixel[2] = color.blue;
        }
    }
}

// Sixteen 4-bit alphas, two per byte with the earlier pixel in the low nibble; multiplying by 17
// maps 15 to 255.
void DDSImageReader::decodeDXT3AlphaBlock(const uint8_t* in, const ScratchBlock& block)
{
    for (unsigned k = 0; k < 8; ++k) {
        unsigned pair = in[k];
        block.pixel(2 * k)[3] = (pair & 0xF) * 17;
        block.pixel(2 * k + 1)[3] = (pair >> 4) * 17;
    }
}

void DDSImageReader::decodeDXT5AlphaBlock(const uint8_t* in, const ScratchBlock& block)
{
    unsigned a0 = in[0];
    unsigned a1 = in[1];
    unsigned values[8] = { a0, a1 };
    // With a0 > a1, six values are interpolated: 255 and 0 give values[2] = 6 × 255 / 7 = 218.
    // Otherwise four are interpolated and the last two are fixed at 0 and 255.
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (unsigned i = 1; i < 5; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    // The six index bytes form one 48-bit little-endian number, three bits a pixel from the
    // lowest.
    uint64_t indices = 0;
    for (unsigned k = 0; k < 6; ++k)
        indices |= static_cast<uint64_t>(in[2 + k]) << (8 * k);
    for (unsigned i = 0; i < 16; ++i, indices >>= 3)
        block.pixel(i)[3] = values[indices & 7];
}

} // namespace quillorbit
