/*
 * Tests the TGA decoder directly on small files built in memory from tgaHeader and raw pixel
 * bytes, covering when the size becomes known, row order, 32-bit alpha with and without
 * premultiplying, run-length packets, data that arrives cut short, and header edge cases. Each
 * test wraps the bytes with decoderFor, asks frameAt(0), and checks the frame's status, its
 * pixels, and whether the decoder failed.
 */
#include "ImageTestSupport.h"
#include "TGAImageDecoder.h"

#include <gtest/gtest.h>

namespace quillorbit::Test {
namespace {

// Four 24-bit pixels in the data order: blue, green, red each.
const Bytes fourPixels { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
// Pixel data is stored as blue, green, red, so bytes 1, 2, 3 become red 3, green 2, blue 1.
constexpr uint32_t p0 = argb(255, 3, 2, 1);
constexpr uint32_t p1 = argb(255, 6, 5, 4);
constexpr uint32_t p2 = argb(255, 9, 8, 7);
constexpr uint32_t p3 = argb(255, 12, 11, 10);

TEST(TGAImageReader, SizeNeedsEighteenBytes)
{
    Bytes bytes = concat({ tgaHeader(2, 2, 2, 24, 0), fourPixels });
    // With 17 bytes and more data still expected, the header is incomplete and the size stays
    // unknown; appending the first 18 bytes is enough to learn it.
    auto decoder = decoderFor<TGAImageDecoder>(Bytes(bytes.begin(), bytes.begin() + 17), false);
    EXPECT_FALSE(decoder->sizeKnown());
    decoder->appendData(SharedBuffer::create({ bytes.data(), 18 }), false);
    EXPECT_TRUE(decoder->sizeKnown());
    EXPECT_EQ(decoder->imageSize(), (ImageSize { 2, 2 }));
}

TEST(TGAImageReader, RowOrder)
{
    struct Case {
        uint8_t descriptor;
        std::vector<uint32_t> frame;
    };
    // Only bit 0x20 of the descriptor changes the order. Without it, the first data row (p0, p1)
    // goes to the bottom, so the frame reads p2, p3, p0, p1. Bits 0x10, 0x08 and 0xC0 leave the
    // result as it is.
    const Case cases[] = {
        { 0x00, { p2, p3, p0, p1 } }, // the first data row is the bottom row
        { 0x20, { p0, p1, p2, p3 } },
        { 0x10, { p2, p3, p0, p1 } }, // right to left is not read
        { 0x30, { p0, p1, p2, p3 } },
        { 0x08, { p2, p3, p0, p1 } }, // alpha bits change nothing at depth 24
        { 0xC0, { p2, p3, p0, p1 } },
    };
    for (auto& test : cases) {
        for (uint8_t type : { 2, 10 }) {
            // For type 10, the same four pixels go into one raw packet: header 0x03 means a count
            // of 3 + 1 = 4.
            Bytes data = type == 2 ? fourPixels : concat({ { 0x03 }, fourPixels });
            auto decoder = decoderFor<TGAImageDecoder>(concat({ tgaHeader(type, 2, 2, 24, test.descriptor), data }));
            ImageFrame* frame = decoder->frameAt(0);
            ASSERT_EQ(frame->status(), ImageFrame::Status::Complete);
            EXPECT_FALSE(frame->hasAlpha());
            EXPECT_EQ(frame->frameRect(), (ImageRect { 0, 0, 2, 2 }));
            EXPECT_EQ(framePixels(*frame), test.frame) << "descriptor " << unsigned(test.descriptor) << " type " << unsigned(type);
        }
    }
}

TEST(TGAImageReader, ThirtyTwoBitsHaveAlpha)
{
    struct Case {
        AlphaOption option;
        Bytes pixels;
        std::vector<uint32_t> frame;
    };
    // Data order is blue, green, red, alpha. Premultiplied at alpha 128, red 200 becomes
    // 200*128/255 = 100, green 100 becomes 50, blue 50 becomes 25, and alpha 0 gives the word 0.
    // NotPremultiplied keeps the 9s under alpha 0.
    const Case cases[] = {
        { AlphaOption::Premultiplied, { 1, 2, 3, 255, 4, 5, 6, 255 }, { argb(255, 3, 2, 1), argb(255, 6, 5, 4) } },
        { AlphaOption::Premultiplied, { 9, 9, 9, 0, 50, 100, 200, 128 }, { 0, argb(128, 100, 50, 25) } },
        { AlphaOption::NotPremultiplied, { 9, 9, 9, 0, 50, 100, 200, 128 }, { argb(0, 9, 9, 9), argb(128, 200, 100, 50) } },
    };
    for (auto& test : cases) {
        auto decoder = decoderFor<TGAImageDecoder>(concat({ tgaHeader(2, 2, 1, 32, 0x28), test.pixels }), true, test.option);
        ImageFrame* frame = decoder->frameAt(0);
        ASSERT_EQ(frame->status(), ImageFrame::Status::Complete);
        EXPECT_TRUE(frame->hasAlpha());
        EXPECT_EQ(framePixels(*frame), test.frame);
    }
}

TEST(TGAImageReader, RunLengthPackets)
{
    const Bytes a { 10, 20, 30 };
    const Bytes b { 40, 50, 60 };
    const uint32_t wa = argb(255, 30, 20, 10);
    const uint32_t wb = argb(255, 60, 50, 40);
    auto repeated = [](const Bytes& pixel, size_t count) {
        Bytes bytes;
        for (size_t i = 0; i < count; ++i)
            bytes.insert(bytes.end(), pixel.begin(), pixel.end());
        return bytes;
    };
    struct Case {
        const char* label;
        uint16_t width, height;
        Bytes packets;
        std::vector<uint32_t> frame;
    };
    // A packet header with bit 0x80 set is a run of one pixel repeated; otherwise it is raw. In
    // both cases the count is the low seven bits plus one, so 0x83 and 0x03 give 4 and 0xFF and
    // 0x7F give 128. Packets may cross row ends, and a count longer than the pixels left is cut at
    // the last pixel.
    const Case cases[] = {
        { "run 0x83 gives four", 4, 1, concat({ { 0x83 }, a }), { wa, wa, wa, wa } },
        { "raw 0x03 gives four", 4, 1, concat({ { 0x03 }, a, b, a, b }), { wa, wb, wa, wb } },
        { "run 0x80 gives one", 2, 1, concat({ { 0x80 }, a, { 0x80 }, b }), { wa, wb } },
        { "raw 0x00 gives one", 2, 1, concat({ { 0x00 }, a, { 0x00 }, b }), { wa, wb } },
        { "run 0xFF gives 128", 128, 1, concat({ { 0xFF }, a }), std::vector<uint32_t>(128, wa) },
        { "raw 0x7F gives 128", 128, 1, concat({ { 0x7F }, repeated(b, 128) }), std::vector<uint32_t>(128, wb) },
        // 3 by 2, top row first: the run starts at the end of the first row and goes on in the second.
        { "run across rows", 3, 2, concat({ { 0x01 }, a, a, { 0x81 }, b, { 0x01 }, a, a }), { wa, wa, wb, wb, wa, wa } },
        { "raw across rows", 3, 2, concat({ { 0x00 }, a, { 0x03 }, b, a, b, a, { 0x00 }, b }), { wa, wb, wa, wb, wa, wb } },
        { "run of 128 at the last pixel", 2, 2, concat({ { 0x82 }, a, { 0xFF }, b }), { wa, wa, wa, wb } },
        { "raw packet past the end", 2, 1, concat({ { 0x02 }, a, b, a }), { wa, wb } },
        { "data after the last pixel is not read", 1, 1, concat({ { 0x80 }, b, { 0xFF } }), { wb } },
    };
    for (auto& test : cases) {
        // Descriptor 0x20 makes the top row come first, so the frame order is the packet order.
        auto decoder = decoderFor<TGAImageDecoder>(concat({ tgaHeader(10, test.width, test.height, 24, 0x20), test.packets }));
        ImageFrame* frame = decoder->frameAt(0);
        ASSERT_EQ(frame->status(), ImageFrame::Status::Complete) << test.label;
        EXPECT_EQ(framePixels(*frame), test.frame) << test.label;
    }
}

// Cut at every length: the frame holds the pixels of the whole packets before the cut and nothing else,
// and the rest of the data completes it.
TEST(TGAImageReader, RunLengthDataCutOff)
{
    // Four packets for 3 by 2: a run of 2 (pixels 0–1), a raw packet of 2 (pixels 2–3), a run of 1
    // (pixel 4), and a run of 2 of which only pixel 5 fits. Their ends fall at 22, 29, 33 and 37
    // bytes, which gives writtenFrom.
    const Bytes packets = concat({ { 0x81, 1, 1, 1 }, { 0x01, 2, 2, 2, 3, 3, 3 }, { 0x80, 4, 4, 4 }, { 0x81, 5, 5, 5 } });
    const Bytes file = concat({ tgaHeader(10, 3, 2, 24, 0x20), packets });
    // The data length after which each pixel is written.
    const size_t writtenFrom[6] = { 22, 22, 29, 29, 33, 37 };
    const auto whole = framePixels(*decoderFor<TGAImageDecoder>(file)->frameAt(0));
    // Lengths run from 18 to 36, with more data expected. Pixels 2 and 3 appear only once the
    // whole raw packet is there at 29, not byte by byte.
    for (size_t length = 18; length < file.size(); ++length) {
        auto buffer = SharedBuffer::create({ file.data(), length });
        TGAImageDecoder decoder(AlphaOption::NotPremultiplied, GammaAndColorProfileOption::Applied);
        decoder.appendData(buffer, false);
        ImageFrame* frame = decoder.frameAt(0);
        ASSERT_EQ(frame->status(), ImageFrame::Status::Partial) << length;
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(frame->pixels()[i], length >= writtenFrom[i] ? whole[i] : 0u) << length << " pixel " << i;

        // The rest is appended to the same buffer. The check below reads through the earlier frame
        // pointer, so completion must fill that same frame.
        buffer->append({ file.data() + length, file.size() - length });
        decoder.appendData(buffer, true);
        EXPECT_EQ(decoder.frameAt(0)->status(), ImageFrame::Status::Complete);
        EXPECT_EQ(framePixels(*frame), whole);
    }
    // All data arrived and still cut short: failed, the whole packets stay.
    auto decoder = decoderFor<TGAImageDecoder>(Bytes(file.begin(), file.end() - 1));
    ImageFrame* frame = decoder->frameAt(0);
    EXPECT_TRUE(decoder->failed());
    // Once the decoder has failed, it reports no size, even though the full header was read.
    EXPECT_FALSE(decoder->sizeKnown());
    EXPECT_EQ(frame->status(), ImageFrame::Status::Partial);
    EXPECT_EQ(frame->pixels()[4], whole[4]);
    EXPECT_EQ(frame->pixels()[5], 0u);
}

// A file whose data all arrived but is cut at any length fails; only the size needs just the header.
TEST(TGAImageReader, TruncatedAtEveryLength)
{
    // The files are uncompressed 2 by 2; run-length 3 by 2 at 32 bits with bottom rows first; and
    // run-length 2 by 1 after a 4-byte identifier, where 0xFF is a run of 128 that ends at the
    // second pixel.
    const Bytes files[] = {
        concat({ tgaHeader(2, 2, 2, 24, 0x20), fourPixels }),
        concat({ tgaHeader(10, 3, 2, 32, 0x00), { 0x82, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 10, 11, 12, 0x80, 1, 1, 1, 1 } }),
        concat({ tgaHeader(10, 2, 1, 24, 0x00, 4), { 0xFF, 1, 2, 3 } }),
    };
    for (auto& file : files) {
        for (size_t length = 0; length < file.size(); ++length) {
            auto decoder = decoderFor<TGAImageDecoder>(Bytes(file.begin(), file.begin() + length));
            // All data is marked received, so any cut, including length 0, fails. The size still
            // becomes known as soon as the 18 header bytes are present, even before the
            // identifier.
            EXPECT_EQ(decoder->sizeKnown(), length >= 18) << length;
            EXPECT_NE(decoder->frameAt(0)->status(), ImageFrame::Status::Complete) << length;
            EXPECT_TRUE(decoder->failed()) << length;
        }
        auto decoder = decoderFor<TGAImageDecoder>(file);
        EXPECT_EQ(decoder->frameAt(0)->status(), ImageFrame::Status::Complete);
    }
}

// Uncompressed pixels stay all zero until every pixel byte is there. One byte missing while more
// data is expected is not a failure.
TEST(TGAImageReader, UncompressedWaitsForEveryByte)
{
    Bytes file = concat({ tgaHeader(2, 2, 2, 24, 0x20), fourPixels });
    auto decoder = decoderFor<TGAImageDecoder>(Bytes(file.begin(), file.end() - 1), false);
    ImageFrame* frame = decoder->frameAt(0);
    EXPECT_EQ(frame->status(), ImageFrame::Status::Partial);
    EXPECT_TRUE(allZero(*frame));
    EXPECT_FALSE(decoder->failed());
    // A new buffer holding the whole file takes the place of the shorter one.
    decoder->appendData(SharedBuffer::create(file), true);
    EXPECT_EQ(decoder->frameAt(0)->status(), ImageFrame::Status::Complete);
}

TEST(TGAImageReader, HeaderCases)
{
    using Status = ImageFrame::Status;
    struct Case {
        const char* label;
        Bytes file;
        bool sizeKnown;
        Status status;
        std::vector<uint32_t> frame;
    };
    // Byte 0 of the header is the identifier length, so setting it to 35 or 9 moves the pixel
    // start past the end of the data. Width or height 0 completes with no pixels. Depths 16 and 8
    // fail after the frame is set up, leaving zeros, while types 0 and 1 fail before it exists.
    const Case cases[] = {
        { "width 0", tgaHeader(2, 0, 3, 24, 0), true, Status::Complete, { } },
        { "height 0, run-length", tgaHeader(10, 3, 0, 32, 0), true, Status::Complete, { } },
        { "identifier of 5 bytes: pixels from offset 23", concat({ tgaHeader(2, 1, 1, 24, 0, 5), { 7, 8, 9 } }), true, Status::Complete,
            { argb(255, 9, 8, 7) } },
        { "identifier longer than the data, run-length", [] { Bytes b = tgaHeader(10, 2, 1, 24, 0); b[0] = 35; return b; }(), true, Status::Partial, { 0, 0 } },
        { "identifier longer than the data, uncompressed", [] { Bytes b = concat({ tgaHeader(2, 1, 1, 24, 0), { 1, 2, 3 } }); b[0] = 9; return b; }(), true, Status::Partial, { 0 } },
        { "grey-scale type 3 read as true colour", concat({ tgaHeader(3, 1, 1, 24, 0), { 7, 8, 9 } }), true, Status::Complete,
            { argb(255, 9, 8, 7) } },
        { "grey-scale type 11 read as true colour", concat({ tgaHeader(11, 1, 1, 32, 0), { 0x80, 7, 8, 9, 10 } }), true, Status::Complete,
            { argb(10, 9, 8, 7) } },
        // The frame is set up before the depth is looked at.
        { "depth 16", concat({ tgaHeader(2, 2, 1, 16, 0), Bytes(4, 0xFF) }), true, Status::Partial, { 0, 0 } },
        { "depth 8", concat({ tgaHeader(11, 1, 1, 8, 0), { 0x80, 1 } }), true, Status::Partial, { 0 } },
        // The image type is looked at before the frame is set up.
        { "colour-mapped type 1", concat({ tgaHeader(1, 1, 1, 24, 0), { 1, 2, 3 } }), true, Status::Empty, { } },
        { "type 0", tgaHeader(0, 1, 1, 24, 0), true, Status::Empty, { } },
    };
    for (auto& test : cases) {
        auto decoder = decoderFor<TGAImageDecoder>(test.file);
        EXPECT_EQ(decoder->sizeKnown(), test.sizeKnown) << test.label;
        ImageFrame* frame = decoder->frameAt(0);
        EXPECT_EQ(frame->status(), test.status) << test.label;
        // All data was given, so the decoder has failed exactly when the frame is not Complete.
        EXPECT_EQ(decoder->failed(), test.status != Status::Complete) << test.label;
        // An Empty frame was never set up, so it has no pixels to compare.
        if (test.status != Status::Empty) {
            EXPECT_EQ(framePixels(*frame), test.frame) << test.label;
        }
    }
}

} // namespace
} // namespace quillorbit::Test
