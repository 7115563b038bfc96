/*
 * Checks the DDS decoder against hand-built files: a 128-byte header from DDSHeader, followed by
 * DXT1, DXT3 or DXT5 blocks or by raw pixels. Each test builds its bytes with the helpers here and
 * in the support file, feeds them through decoderFor or appendData, and reads back sizeKnown, the
 * status of frame 0, failed and the ARGB words. Header and pixel-format checks fall into two
 * groups: those that keep the size from ever being known, and those refused only after the size is
 * read. Colour tests trace each palette entry to an exact word, and the truncation test walks
 * every prefix length of several files.
 */
#include "DDSImageDecoder.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillorbit::Test {
namespace {

// A DXT1 block of one colour: colour 0 given, colour 1 0, every index 0.
Bytes solidDXT1Block(uint16_t color)
{
    Bytes block;
    appendUInt16(block, color);
    appendUInt16(block, 0);
    // The block is 8 bytes: two little-endian endpoints, then four index bytes that this resize
    // adds as zeros.
    block.resize(8, 0);
    return block;
}

// A colour block whose pixel i has index i mod 4.
Bytes colorBlockWithEveryIndex(uint16_t color0, uint16_t color1)
{
    Bytes block;
    appendUInt16(block, color0);
    appendUInt16(block, color1);
    // 0xE4 is 0b11100100, which read in two-bit fields from the low end gives 0, 1, 2, 3. Each of
    // the four bytes is one row of the 4 by 4 block.
    block.insert(block.end(), 4, 0xE4);
    return block;
}

// Records what one whole-buffer decode reports, so table-driven tests can compare all three
// answers at once.
struct Outcome {
    bool sizeKnownFirst;
    ImageFrame::Status status;
    bool failed;
};

Outcome decodeWhole(const Bytes& bytes)
{
    auto decoder = decoderFor<DDSImageDecoder>(bytes);
    // Queried before frameAt(0), so the value reflects the header pass alone. A later failure in
    // frame decoding cannot change it.
    bool sizeKnown = decoder->sizeKnown();
    ImageFrame* frame = decoder->frameAt(0);
    // frameAt(0) is dereferenced unchecked. Every case expects a frame to exist even when the
    // header is refused.
    return { sizeKnown, frame->status(), decoder->failed() };
}

TEST(DDSImageReader, HeaderChecks)
{
    using Status = ImageFrame::Status;
    struct Case {
        const char* label;
        std::function<void(DDSHeader&)> change;
        bool sizeKnown;
        Status status;
    };
    // Each case edits one field of a valid 4 by 4 DXT1 header. The magic, header-size and flags
    // cases leave the size unknown. The depth, fourCC, pixel-format and caps cases are judged
    // after the size is read and only leave the frame Empty. Depth counts only when its flag is
    // set and depth is non-zero. Caps passes with either of two bits alone, but not with none.
    const Case cases[] = {
        { "valid", [](DDSHeader&) { }, true, Status::Complete },
        { "magic", [](DDSHeader& h) { h.magic = 0x21534444; }, false, Status::Empty },
        { "header size 123", [](DDSHeader& h) { h.headerSize = 123; }, false, Status::Empty },
        { "header size 128", [](DDSHeader& h) { h.headerSize = 128; }, false, Status::Empty },
        { "flags without width", [](DDSHeader& h) { h.flags = 0x1003; }, false, Status::Empty },
        { "flags without pixel format", [](DDSHeader& h) { h.flags = 0x0007; }, false, Status::Empty },
        { "depth flag with depth 0", [](DDSHeader& h) { h.flags |= 0x800000; }, true, Status::Complete },
        { "depth flag with depth 1", [](DDSHeader& h) { h.flags |= 0x800000; h.depth = 1; }, true, Status::Empty },
        { "depth 1 without the flag", [](DDSHeader& h) { h.depth = 1; }, true, Status::Complete },
        { "fourCC DXT2", [](DDSHeader& h) { h.fourCC = 0x32545844; }, true, Status::Empty },
        { "fourCC DXT4", [](DDSHeader& h) { h.fourCC = 0x34545844; }, true, Status::Empty },
        { "fourCC DX10", [](DDSHeader& h) { h.fourCC = 0x30315844; }, true, Status::Empty },
        { "fourCC flag wins over RGB", [](DDSHeader& h) { h.pixelFormatFlags = 0x44; h.bitCount = 8; }, true, Status::Complete },
        { "neither fourCC nor RGB", [](DDSHeader& h) { h.pixelFormatFlags = 0x20000; }, true, Status::Empty },
        { "caps 0x8 alone", [](DDSHeader& h) { h.caps = 0x8; }, true, Status::Complete },
        { "caps 0x400000 alone", [](DDSHeader& h) { h.caps = 0x400000; }, true, Status::Complete },
        { "caps 0", [](DDSHeader& h) { h.caps = 0; }, true, Status::Empty },
        { "caps2 cube map", [](DDSHeader& h) { h.caps2 = 0x200; }, true, Status::Empty },
    };
    for (auto& test : cases) {
        // A fresh header for each case, so one lambda's edit never carries into the next.
        DDSHeader header = DDSHeader::compressed(4, 4, "DXT1");
        test.change(header);
        // The 128-byte header plus one 8-byte white block covers the whole 4 by 4 image, so the
        // unedited case completes.
        Outcome outcome = decodeWhole(concat({ header.bytes(), solidDXT1Block(0xFFFF) }));
        EXPECT_EQ(outcome.sizeKnownFirst, test.sizeKnown) << test.label;
        EXPECT_EQ(outcome.status, test.status) << test.label;
        // Any outcome other than Complete must also report failed.
        EXPECT_EQ(outcome.failed, test.status != Status::Complete) << test.label;
    }
}

TEST(DDSImageReader, RefusedPixelFormatsAfterTheSize)
{
    struct Case {
        uint32_t bitCount, red, green, blue, alpha, flags;
    };
    // None of these bit-count and mask combinations is a layout the decoder takes. The size is
    // read from the header first, so sizeKnown stays true while the frame stays Empty.
    const Case cases[] = {
        { 8, 0xE0, 0x1C, 0x03, 0, 0x40 },
        { 48, 0, 0, 0, 0, 0x40 },
        { 16, 0xF00, 0xF0, 0xF, 0x1000, 0x41 }, // 4/4/4 with one alpha bit
        { 16, 0x7C00, 0x3E0, 0x1F, 0xC000, 0x41 }, // 5/5/5 with two alpha bits
        { 16, 0xE0, 0x1C, 0x3, 0xFF00, 0x40 }, // 3/3/2 without the alpha flag
        { 16, 0xFF00, 0xFF, 0, 0, 0x40 },
    };
    for (auto& test : cases) {
        auto header = DDSHeader::uncompressed(1, 1, test.bitCount, test.red, test.green, test.blue, test.alpha, test.flags);
        // Eight zero bytes are more than one pixel of any of these bit counts, so the refusal
        // comes from the format and not from short data.
        Outcome outcome = decodeWhole(concat({ header.bytes(), Bytes(8, 0) }));
        EXPECT_TRUE(outcome.sizeKnownFirst) << test.bitCount;
        EXPECT_EQ(outcome.status, ImageFrame::Status::Empty) << test.bitCount << " " << std::hex << test.alpha;
        EXPECT_TRUE(outcome.failed);
    }
}

// Uncompressed layouts, with the widening of each channel width: floor(v × 255 / (2^n − 1)).
TEST(DDSImageReader, UncompressedLayouts)
{
    struct Case {
        const char* label;
        uint32_t bitCount, red, green, blue, alpha, flags;
        Bytes pixelData;
        bool hasAlpha;
        std::vector<uint32_t> words;
    };
    // R5G6B5 reads little-endian words. Bytes 0x20, 0x00 give 0x0020, whose green field is 1,
    // widened to floor(255 / 63) = 4. Bytes 0x00, 0x04 give green 32, and floor(32 × 255 / 63) =
    // 129. In A8R3G3B2 the word 0x8000 gives alpha 0x80 = 128, and red 1 of 7 gives floor(255 / 7)
    // = 36. 32-bit pixels arrive as blue, green, red, alpha, so 10, 20, 30, 40 become argb(40, 30,
    // 20, 10).
    const Case cases[] = {
        { "A8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x41, { 10, 20, 30, 40, 1, 2, 3, 255 }, true,
            { argb(40, 30, 20, 10), argb(255, 3, 2, 1) } },
        { "X8R8G8B8: eight alpha bits without the alpha flag", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x40, { 10, 20, 30, 40 }, false,
            { argb(255, 30, 20, 10) } },
        { "X8R8G8B8: no alpha mask", 32, 0xFF0000, 0xFF00, 0xFF, 0, 0x41, { 10, 20, 30, 40 }, false, { argb(255, 30, 20, 10) } },
        { "masks are not looked at: red in the lowest byte", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0x41, { 10, 20, 30, 40 }, true,
            { argb(40, 30, 20, 10) } },
        { "R8G8B8", 24, 0xFF0000, 0xFF00, 0xFF, 0, 0x40, { 1, 2, 3, 4, 5, 6 }, false, { argb(255, 3, 2, 1), argb(255, 6, 5, 4) } },
        { "R8G8B8 with any masks", 24, 0, 0, 0, 0, 0x41, { 1, 2, 3 }, false, { argb(255, 3, 2, 1) } },
        { "R5G6B5", 16, 0xF800, 0x7E0, 0x1F, 0, 0x40, { 0x1F, 0xF8, 0x20, 0x00, 0x00, 0x04, 0xFF, 0x07 }, false,
            { argb(255, 255, 0, 255), argb(255, 0, 4, 0), argb(255, 0, 129, 0), argb(255, 0, 255, 255) } },
        { "R5G6B5 whatever the alpha count", 16, 0xF800, 0x7E0, 0x1F, 0x8000, 0x41, { 0x01, 0x00 }, false, { argb(255, 0, 0, 8) } },
        { "X1R5G5B5", 16, 0x7C00, 0x3E0, 0x1F, 0, 0x40, { 0x10, 0x80, 0x1F, 0x00, 0x00, 0x7C }, false,
            { argb(255, 0, 0, 131), argb(255, 0, 0, 255), argb(255, 255, 0, 0) } },
        { "A1R5G5B5", 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0x41, { 0x00, 0x80, 0x00, 0x7C, 0x20, 0x00 }, true,
            { argb(255, 0, 0, 0), argb(0, 255, 0, 0), argb(0, 0, 8, 0) } },
        { "A4R4G4B4", 16, 0xF00, 0xF0, 0xF, 0xF000, 0x41, { 0x23, 0xF1, 0x00, 0x10 }, true,
            { argb(255, 17, 34, 51), argb(17, 0, 0, 0) } },
        { "X4R4G4B4", 16, 0xF00, 0xF0, 0xF, 0xF000, 0x40, { 0x23, 0x01 }, false, { argb(255, 17, 34, 51) } },
        // Blue in bits 0-1, green 2-4, red 5-7, alpha 8-15; the red values run through every 3-bit value.
        { "A8R3G3B2", 16, 0xE0, 0x1C, 0x3, 0xFF00, 0x41,
            { 0x00, 0x80, 0x20, 0xFF, 0x40, 0xFF, 0x60, 0xFF, 0x80, 0xFF, 0xA0, 0xFF, 0xC0, 0xFF, 0xE0, 0xFF, 0x1D, 0x01, 0x02, 0xFF },
            true,
            { argb(128, 0, 0, 0), argb(255, 36, 0, 0), argb(255, 72, 0, 0), argb(255, 109, 0, 0), argb(255, 145, 0, 0),
                argb(255, 182, 0, 0), argb(255, 218, 0, 0), argb(255, 255, 0, 0), argb(1, 0, 255, 85), argb(255, 0, 0, 170) } },
    };
    for (auto& test : cases) {
        // One row as wide as the expected words. Each pixelData holds exactly that row at its bit
        // count.
        uint32_t width = test.words.size();
        auto header = DDSHeader::uncompressed(width, 1, test.bitCount, test.red, test.green, test.blue, test.alpha, test.flags);
        auto decoder = decoderFor<DDSImageDecoder>(concat({ header.bytes(), test.pixelData }));
        ImageFrame* frame = decoder->frameAt(0);
        // ASSERT ends the whole test at the first incomplete case, rather than reading pixels from
        // an unusable frame.
        ASSERT_EQ(frame->status(), ImageFrame::Status::Complete) << test.label;
        // hasAlpha follows the layout chosen. The R5G6B5 case with an alpha flag and an alpha mask
        // still reports none.
        EXPECT_EQ(frame->hasAlpha(), test.hasAlpha) << test.label;
        EXPECT_EQ(framePixels(*frame), test.words) << test.label;
    }
}

TEST(DDSImageReader, UncompressedPixelsArePremultipliedWhenAsked)
{
    auto header = DDSHeader::uncompressed(2, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x41);
    // The first pixel is blue 50, green 100, red 200, alpha 128. Then 200 × 128 / 255 = 100.4, 100
    // × 128 / 255 = 50.2 and 50 × 128 / 255 = 25.1, which truncate to 100, 50 and 25. The second
    // pixel's alpha 0 zeroes its whole word.
    auto decoder = decoderFor<DDSImageDecoder>(concat({ header.bytes(), { 50, 100, 200, 128, 9, 9, 9, 0 } }), true, AlphaOption::Premultiplied);
    EXPECT_EQ(framePixels(*decoder->frameAt(0)), (std::vector<uint32_t> { argb(128, 100, 50, 25), 0 }));
}

TEST(DDSImageReader, DXT1Palettes)
{
    // Endpoints keep their low bits 0: 0xFFFF is 248, 252, 248.
    struct Case {
        const char* label;
        uint16_t color0, color1;
        uint32_t palette[4];
    };
    // When colour 0 is above colour 1, entries 2 and 3 are floor((2 × c0 + c1) / 3) and floor((c0
    // + 2 × c1) / 3), so 248 against 0 gives 165 and 82. Otherwise entry 2 is the floored average
    // and entry 3 is that average with alpha 0.
    const Case cases[] = {
        { "four colours", 0xFFFF, 0x0000,
            { argb(255, 248, 252, 248), argb(255, 0, 0, 0), argb(255, 165, 168, 165), argb(255, 82, 84, 82) } },
        { "four colours, floor of thirds", 0x0841, 0x0000, // 8, 8, 8 against 0
            { argb(255, 8, 8, 8), argb(255, 0, 0, 0), argb(255, 5, 5, 5), argb(255, 2, 2, 2) } },
        { "equal colours: average, then the average with alpha 0", 0x8410, 0x8410,
            { argb(255, 128, 128, 128), argb(255, 128, 128, 128), argb(255, 128, 128, 128), argb(0, 128, 128, 128) } },
        { "colour 0 below colour 1", 0x0000, 0xF800,
            { argb(255, 0, 0, 0), argb(255, 248, 0, 0), argb(255, 124, 0, 0), argb(0, 124, 0, 0) } },
        { "odd sum is floored", 0x0000, 0x0801, // 8, 0, 8
            { argb(255, 0, 0, 0), argb(255, 8, 0, 8), argb(255, 4, 0, 4), argb(0, 4, 0, 4) } },
    };
    for (auto& test : cases) {
        auto header = DDSHeader::compressed(4, 4, "DXT1");
        auto decoder = decoderFor<DDSImageDecoder>(concat({ header.bytes(), colorBlockWithEveryIndex(test.color0, test.color1) }));
        ImageFrame* frame = decoder->frameAt(0);
        ASSERT_EQ(frame->status(), ImageFrame::Status::Complete) << test.label;
        // hasAlpha stays false even for the palettes whose entry 3 has alpha 0.
        EXPECT_FALSE(frame->hasAlpha());
        // Pixel i sits at column i mod 4 and row i / 4 and has index i mod 4, so each row runs
        // through the whole palette.
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_EQ(frame->pixel(i % 4, i / 4), test.palette[i % 4]) << test.label << " pixel " << i;
    }
}

TEST(DDSImageReader, DXT1TransparentIndexIsZeroWhenPremultiplied)
{
    auto header = DDSHeader::compressed(4, 4, "DXT1");
    auto decoder = decoderFor<DDSImageDecoder>(concat({ header.bytes(), colorBlockWithEveryIndex(0x8410, 0x8410) }), true, AlphaOption::Premultiplied);
    ImageFrame* frame = decoder->frameAt(0);
    EXPECT_EQ(frame->pixel(2, 0), argb(255, 128, 128, 128));
    // Entry 3 of the three-colour palette has alpha 0, and premultiplying turns its whole word to
    // 0. Entry 2 keeps full alpha and its colour.
    EXPECT_EQ(frame->pixel(3, 0), 0u);
}

Bytes dxt5AlphaBlockWithEveryIndex(uint8_t a0, uint8_t a1)
{
    // Sixteen 3-bit indices fill 48 bits. Pixel i gets i mod 8, so pixels 0 to 7 and 8 to 15 each
    // run through all eight alpha entries.
    uint64_t indices = 0;
    for (unsigned i = 0; i < 16; ++i)
        indices |= static_cast<uint64_t>(i % 8) << (3 * i);
    Bytes block { a0, a1 };
    // The 48 bits go out lowest byte first as six bytes after the two endpoints, which makes the
    // 8-byte DXT5 alpha block.
    for (unsigned k = 0; k < 6; ++k)
        block.push_back((indices >> (8 * k)) & 0xFF);
    return block;
}

TEST(DDSImageReader, DXT5AlphaPalettes)
{
    struct Case {
        uint8_t a0, a1;
        unsigned alpha[8];
    };
    // When a0 is above a1, entry k from 2 to 7 is floor(((8 − k) × a0 + (k − 1) × a1) / 7); for
    // example, 255 and 0 give floor(6 × 255 / 7) = 218. Otherwise entries 2 to 5 are floor(((6 −
    // k) × a0 + (k − 1) × a1) / 5), then 0 and 255; 3 and 10 give floor(22 / 5) = 4. Equal
    // endpoints take the second form, which is why 200, 200 ends in 0 and 255.
    const Case cases[] = {
        { 200, 200, { 200, 200, 200, 200, 200, 200, 0, 255 } },
        { 255, 0, { 255, 0, 218, 182, 145, 109, 72, 36 } },
        { 0, 255, { 0, 255, 51, 102, 153, 204, 0, 255 } },
        { 10, 3, { 10, 3, 9, 8, 7, 6, 5, 4 } },
        { 3, 10, { 3, 10, 4, 5, 7, 8, 0, 255 } },
    };
    for (auto& test : cases) {
        auto header = DDSHeader::compressed(4, 4, "DXT5");
        // The colour block has colour 0 below colour 1 and still gets four colours.
        auto decoder = decoderFor<DDSImageDecoder>(concat({ header.bytes(), dxt5AlphaBlockWithEveryIndex(test.a0, test.a1), colorBlockWithEveryIndex(0x0000, 0xF800) }));
        ImageFrame* frame = decoder->frameAt(0);
        ASSERT_EQ(frame->status(), ImageFrame::Status::Complete);
        EXPECT_TRUE(frame->hasAlpha());
        // For colours 0x0000 and 0xF800, entry 2 is floor(248 / 3) = 82 and entry 3 is floor(496 /
        // 3) = 165.
        const unsigned reds[4] = { 0, 248, 82, 165 };
        // Alpha follows i mod 8 and colour follows i mod 4, so the two blocks are checked
        // independently in one pass.
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_EQ(frame->pixel(i % 4, i / 4), argb(test.alpha[i % 8], reds[i % 4], 0, 0)) << unsigned(test.a0) << "/" << unsigned(test.a1) << " pixel " << i;
    }
}

TEST(DDSImageReader, DXT3ExplicitAlpha)
{
    // Byte k holds pixel 2k in its low half: pixels get 0, 1, 2, ... 15.
    Bytes alpha { 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE };
    auto header = DDSHeader::compressed(4, 4, "DXT3");
    // Both endpoints are 0x001F, blue 31, widened to 248. A 4-bit alpha v becomes 17 × v, so 15
    // reaches 255.
    auto decoder = decoderFor<DDSImageDecoder>(concat({ header.bytes(), alpha, colorBlockWithEveryIndex(0x001F, 0x001F) }));
    ImageFrame* frame = decoder->frameAt(0);
    ASSERT_EQ(frame->status(), ImageFrame::Status::Complete);
    EXPECT_TRUE(frame->hasAlpha());
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(frame->pixel(i % 4, i / 4), argb(17 * i, 0, 0, 248)) << i;
    // Pixel 1 comes from the high half of byte 0, which checks the nibble order directly.
    EXPECT_EQ(frame->pixel(1, 0) >> 24, 17u);
    EXPECT_EQ(frame->pixel(3, 3) >> 24, 255u);
}

TEST(DDSImageReader, FiveByThreeDXT1)
{
    const uint32_t red = argb(255, 248, 0, 0);
    const uint32_t blue = argb(255, 0, 0, 248);
    // Width 5 needs two blocks across and height 3 needs one block row, so the data is two 8-byte
    // blocks. The red block covers columns 0 to 3 and the blue block column 4. Block pixels
    // outside the image are dropped.
    Bytes bytes = concat({ DDSHeader::compressed(5, 3, "DXT1").bytes(), solidDXT1Block(0xF800), solidDXT1Block(0x001F) });
    ASSERT_EQ(bytes.size(), 128u + 16u);

    // All but the last byte, so the second block is incomplete.
    auto buffer = SharedBuffer::create({ bytes.data(), bytes.size() - 1 });
    DDSImageDecoder decoder(AlphaOption::NotPremultiplied, GammaAndColorProfileOption::Applied);
    decoder.appendData(buffer, false);
    ImageFrame* frame = decoder.frameAt(0);
    // The frame is allocated at full size and left at zero: no pixel is written while a block is
    // still short.
    EXPECT_EQ(frame->status(), ImageFrame::Status::Partial);
    EXPECT_EQ(frame->frameRect(), (ImageRect { 0, 0, 5, 3 }));
    EXPECT_FALSE(frame->hasAlpha());
    EXPECT_TRUE(allZero(*frame));

    // The same buffer grows and is passed again. The frame pointer taken before is read below and
    // still holds the result.
    buffer->append({ bytes.data() + bytes.size() - 1, 1 });
    decoder.appendData(buffer, true);
    ASSERT_EQ(decoder.frameAt(0)->status(), ImageFrame::Status::Complete);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(frame->pixel(x, y), x < 4 ? red : blue) << x << "," << y;
    }
}

TEST(DDSImageReader, OnlyTheTopLevelIsRead)
{
    // A 4 by 4 DXT1 with two further levels: complete once its first block is there.
    Bytes top = concat({ DDSHeader::compressed(4, 4, "DXT1").bytes(), solidDXT1Block(0x07E0) });
    // allDataReceived is false, yet the one block of the top level is enough for Complete. 0x07E0
    // is green 63, widened to 252.
    auto decoder = decoderFor<DDSImageDecoder>(top, false);
    ASSERT_EQ(decoder->frameAt(0)->status(), ImageFrame::Status::Complete);
    EXPECT_EQ(decoder->frameAt(0)->pixel(3, 3), argb(255, 0, 252, 0));
}

TEST(DDSImageReader, EmptySurfacesComplete)
{
    struct Case {
        uint32_t width, height;
        const char* fourCC;
    };
    // A zero width or height gives a surface with no pixels that completes without failing, even
    // with the other side at 0xFFFFFFFF.
    const Case cases[] = {
        { 0, 5, "DXT1" },
        { 5, 0, "DXT5" },
        { 0xFFFFFFFF, 0, "DXT3" },
        { 0, 0xFFFFFFFF, "DXT1" },
    };
    for (auto& test : cases) {
        // The header alone: an empty surface needs no block data.
        auto decoder = decoderFor<DDSImageDecoder>(DDSHeader::compressed(test.width, test.height, test.fourCC).bytes());
        EXPECT_TRUE(decoder->sizeKnown());
        ImageFrame* frame = decoder->frameAt(0);
        EXPECT_EQ(frame->status(), ImageFrame::Status::Complete) << test.width << "x" << test.height;
        EXPECT_EQ(frame->pixelCount(), 0u);
        EXPECT_FALSE(decoder->failed());
    }
    // Millions of empty rows: each layout completes without walking them.
    for (uint32_t bitCount : { 32, 24, 16 }) {
        auto header = DDSHeader::uncompressed(0, 0xFFFFFFFF, bitCount, 0xF800, 0x7E0, 0x1F, 0, 0x40);
        EXPECT_EQ(decoderFor<DDSImageDecoder>(header.bytes())->frameAt(0)->status(), ImageFrame::Status::Complete) << bitCount;
    }
}

// Every length short of a whole file: nothing is stored, the size is known from 20 bytes on, and the image
// fails when that is all of its data.
TEST(DDSImageReader, TruncatedAtEveryLength)
{
    // Two compressed and two uncompressed files, each of which decodes to Complete at its full
    // length.
    const Bytes files[] = {
        concat({ DDSHeader::compressed(5, 3, "DXT1").bytes(), solidDXT1Block(0xF800), solidDXT1Block(0x001F) }),
        concat({ DDSHeader::compressed(4, 4, "DXT5").bytes(), dxt5AlphaBlockWithEveryIndex(200, 10), colorBlockWithEveryIndex(0xFFFF, 0) }),
        concat({ DDSHeader::uncompressed(2, 2, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0x40).bytes(), Bytes(12, 0x7F) }),
        concat({ DDSHeader::uncompressed(3, 1, 16, 0xF800, 0x7E0, 0x1F, 0, 0x40).bytes(), Bytes(6, 0xFF) }),
    };
    for (auto& file : files) {
        for (size_t length = 0; length < file.size(); ++length) {
            Bytes cut(file.begin(), file.begin() + length);
            for (bool allDataReceived : { false, true }) {
                auto decoder = decoderFor<DDSImageDecoder>(cut, allDataReceived);
                // Width is the fifth 32-bit word of DDSHeader::bytes and ends at byte 20. The size
                // becomes known exactly when height and width are both present.
                EXPECT_EQ(decoder->sizeKnown(), length >= 20) << length;
                ImageFrame* frame = decoder->frameAt(0);
                EXPECT_NE(frame->status(), ImageFrame::Status::Complete) << length;
                // Empty means no pixel buffer yet, so pixels are checked only once one exists.
                if (frame->status() != ImageFrame::Status::Empty) {
                    EXPECT_TRUE(allZero(*frame)) << length;
                }
                // The frame is set up once the caps are read, at 116 bytes.
                EXPECT_EQ(frame->status() == ImageFrame::Status::Partial, length >= 116) << length;
                // A cut file fails only when the decoder is told no more data will come.
                EXPECT_EQ(decoder->failed(), allDataReceived) << length;
            }
        }
        // The uncut file completes, so each shortfall above comes from the cut alone.
        EXPECT_EQ(decoderFor<DDSImageDecoder>(file)->frameAt(0)->status(), ImageFrame::Status::Complete);
    }
}

} // namespace
} // namespace quillorbit::Test
