/*
 * Tests behaviour shared by the decoders, through the DDS and TGA decoders and ImageSource. It
 * covers ImageFrame allocation and premultiplied pixel writes, the pixel-count limit in
 * acceptSize, the fixed answers before any data, and the life of frame 0. A reader exists from the
 * first header parse and is dropped once frame 0 is complete; after that, new data never redecodes
 * the frame. A truncated image becomes a failure only when all data has arrived, and a failure is
 * final. ImageSource wraps a decoder and can rebuild it from the data it keeps.
 */
#include "DDSImageDecoder.h"
#include "ImageSource.h"
#include "ImageTestSupport.h"
#include "TGAImageDecoder.h"

#include <gtest/gtest.h>

namespace quillorbit::Test {
namespace {

// A 2 by 2 uncompressed 24-bit TGA.
Bytes smallTGA()
{
    // The 18-byte header from tgaHeader, then 12 bytes: three per pixel for 2 by 2 at 24 bits.
    return concat({ tgaHeader(2, 2, 2, 24, 0x20), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } });
}

TEST(ImageFrame, WritePixelPremultipliesWhenAsked)
{
    struct Case {
        bool premultiply;
        unsigned r, g, b, a;
        uint32_t word;
    };
    // Without premultiplying, the word holds the channels as given, even at alpha 0. With it,
    // alpha 0 zeroes the word and alpha 255 leaves the colours unchanged.
    const Case cases[] = {
        { true, 200, 100, 50, 255, argb(255, 200, 100, 50) },
        { true, 200, 100, 50, 0, 0 },
        { true, 255, 255, 255, 0, 0 },
        // 200 × (128 / 255) = 100.39 and 101 × 128 / 255 = 50.698, both truncated.
        { true, 200, 101, 1, 128, argb(128, 100, 50, 0) },
        { true, 255, 3, 0, 1, argb(1, 1, 0, 0) },
        { false, 200, 100, 50, 0, argb(0, 200, 100, 50) },
        { false, 200, 101, 1, 128, argb(128, 200, 101, 1) },
    };
    for (auto& test : cases) {
        ImageFrame frame;
        frame.setPremultiplyAlpha(test.premultiply);
        ASSERT_TRUE(frame.allocateFrame(1, 1));
        frame.writePixel(frame.pixelAt(0, 0), test.r, test.g, test.b, test.a);
        EXPECT_EQ(frame.pixel(0, 0), test.word) << test.r << "," << test.g << "," << test.b << "," << test.a << " premultiply " << test.premultiply;
    }
}

// Premultiplying takes each colour times a / 255 in single precision, truncated: every alpha and colour.
TEST(ImageFrame, PremultipliesAsSinglePrecisionProduct)
{
    ImageFrame frame;
    ASSERT_TRUE(frame.allocateFrame(1, 1));
    for (unsigned a = 1; a < 256; ++a) {
        // Reading a / 255.0f through volatile makes the reference use a stored single-precision
        // fraction, as the comment above says the frame does.
        volatile float alphaFraction = a / 255.0f;
        for (unsigned c = 0; c < 256; ++c) {
            // Red runs up, green runs down and blue covers half the range, so each write checks
            // three colour values at this alpha.
            frame.writePixel(frame.pixelAt(0, 0), c, 255 - c, c / 2, a);
            unsigned r = static_cast<unsigned>(c * alphaFraction);
            unsigned g = static_cast<unsigned>((255 - c) * alphaFraction);
            unsigned b = static_cast<unsigned>((c / 2) * alphaFraction);
            ASSERT_EQ(frame.pixel(0, 0), argb(a, r, g, b)) << "alpha " << a << " colour " << c;
        }
    }
}

TEST(ImageFrame, AllocateFrameClearsAndSetsHasAlpha)
{
    ImageFrame frame;
    EXPECT_EQ(frame.status(), ImageFrame::Status::Empty);
    EXPECT_TRUE(frame.premultiplyAlpha());
    ASSERT_TRUE(frame.allocateFrame(3, 2));
    EXPECT_EQ(frame.pixelCount(), 6u);
    EXPECT_TRUE(allZero(frame));
    // hasAlpha starts true after allocation. A decode of an opaque layout later reports false, as
    // the 24-bit TGA in the ImageSource test shows.
    EXPECT_TRUE(frame.hasAlpha());
}

TEST(ImageDecoder, AcceptSizeLimit)
{
    struct Case {
        uint32_t width, height;
        bool accepted;
    };
    // The limit is a pixel count below 2^29. 536870911 = 2^29 − 1 passes in either orientation,
    // and 65536 × 8192 = 2^29 fails. The product is not taken in 32 bits, where 65536 × 65536
    // would wrap to 0. A zero side passes however large the other is.
    const Case cases[] = {
        { 536870911, 1, true },
        { 1, 536870911, true },
        { 65536, 8192, false }, // 536870912 pixels
        { 65536, 65536, false }, // the product does not fit in 32 bits
        { 0xFFFFFFFF, 0xFFFFFFFF, false },
        { 0xFFFFFFFF, 0, true },
        { 0, 0, true },
    };
    for (auto& test : cases) {
        DDSImageDecoder decoder(AlphaOption::Premultiplied, GammaAndColorProfileOption::Applied);
        EXPECT_EQ(decoder.acceptSize(test.width, test.height), test.accepted) << test.width << "x" << test.height;
        // A refusal marks the decoder failed. An acceptance also stores the size.
        EXPECT_EQ(decoder.failed(), !test.accepted);
        if (test.accepted) {
            EXPECT_EQ(decoder.imageSize(), (ImageSize { test.width, test.height }));
        }
    }
}

TEST(ImageDecoder, SizeOverTheLimitInAHeaderFails)
{
    // 65536 by 8192 in a TGA cannot be, but DDS carries 32-bit sizes.
    auto header = DDSHeader::compressed(65536, 8192, "DXT1");
    // All data has not arrived, yet the decoder fails at once: a refused size does not wait for
    // more bytes.
    auto decoder = decoderFor<DDSImageDecoder>(header.bytes(), false);
    EXPECT_FALSE(decoder->sizeKnown());
    EXPECT_TRUE(decoder->failed());
    ImageFrame* frame = decoder->frameAt(0);
    // Even after failing, frameAt(0) returns a frame, left Empty.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->status(), ImageFrame::Status::Empty);
}

TEST(ImageDecoder, FixedAnswersBeforeAnyData)
{
    DDSImageDecoder dds(AlphaOption::Premultiplied, GammaAndColorProfileOption::Applied);
    TGAImageDecoder tga(AlphaOption::NotPremultiplied, GammaAndColorProfileOption::Ignored);
    EXPECT_EQ(dds.fileExtension(), "dds");
    EXPECT_EQ(tga.fileExtension(), "tga");
    // Before any data, both decoders report one frame, loop count −2 and a 0 by 0 size, even for
    // an index past the only frame.
    for (ImageDecoder* decoder : { static_cast<ImageDecoder*>(&dds), static_cast<ImageDecoder*>(&tga) }) {
        EXPECT_EQ(decoder->frameTotal(), 1u);
        EXPECT_EQ(decoder->loopCount(), -2);
        EXPECT_FALSE(decoder->sizeKnown());
        EXPECT_EQ(decoder->frameSizeAt(3), (ImageSize { 0, 0 }));
        EXPECT_FALSE(decoder->failed());
    }
    EXPECT_TRUE(dds.premultiplyAlpha());
    EXPECT_FALSE(tga.premultiplyAlpha());
    EXPECT_TRUE(tga.ignoresGammaAndColorProfile());
}

TEST(ImageDecoder, FrameOtherThanZeroIsNone)
{
    auto decoder = decoderFor<TGAImageDecoder>(smallTGA());
    // Asking for frame 1 does not start decoding, so no reader exists yet.
    EXPECT_EQ(decoder->frameAt(1), nullptr);
    EXPECT_FALSE(decoder->hasReader()); // nothing was decoded
    ImageFrame* frame = decoder->frameAt(0);
    ASSERT_EQ(frame->status(), ImageFrame::Status::Complete);
    EXPECT_EQ(decoder->frameAt(1), nullptr);
    EXPECT_EQ(decoder->frameAt(7), nullptr);
    // Later calls for frame 0 return the same frame object.
    EXPECT_EQ(decoder->frameAt(0), frame);
}

TEST(ImageDecoder, CompleteFrameIsKept)
{
    auto decoder = decoderFor<TGAImageDecoder>(smallTGA(), false);
    // The size query parses the header and leaves a reader behind until the frame is complete.
    EXPECT_TRUE(decoder->sizeKnown());
    EXPECT_TRUE(decoder->hasReader());
    ImageFrame* frame = decoder->frameAt(0);
    ASSERT_EQ(frame->status(), ImageFrame::Status::Complete);
    // Completing frame 0 discards the reader.
    EXPECT_FALSE(decoder->hasReader());
    auto pixels = framePixels(*frame);
    EXPECT_EQ(frame->frameRect(), (ImageRect { 0, 0, 2, 2 }));

    // New data only replaces the reference: the frame is not decoded again.
    auto other = SharedBuffer::create(Bytes(40, 0));
    decoder->appendData(other, true);
    EXPECT_EQ(decoder->data(), other);
    EXPECT_EQ(decoder->frameAt(0), frame);
    EXPECT_EQ(framePixels(*frame), pixels);
    EXPECT_TRUE(decoder->sizeKnown());
    EXPECT_FALSE(decoder->failed());

    // Dropping cached frames, with either argument, leaves a complete frame 0 and its pixels in
    // place.
    decoder->dropCachedFrames(0);
    decoder->dropCachedFrames(5);
    EXPECT_EQ(decoder->frameAt(0), frame);
    EXPECT_EQ(frame->status(), ImageFrame::Status::Complete);
    EXPECT_EQ(framePixels(*frame), pixels);
}

TEST(ImageDecoder, TruncatedImageFailsOnceAllDataHasArrived)
{
    Bytes bytes = smallTGA();
    // One pixel byte short of the whole image.
    bytes.pop_back();
    auto decoder = decoderFor<TGAImageDecoder>(bytes, false);
    EXPECT_TRUE(decoder->sizeKnown());
    ImageFrame* frame = decoder->frameAt(0);
    EXPECT_EQ(frame->status(), ImageFrame::Status::Partial);
    EXPECT_FALSE(decoder->failed());

    auto all = SharedBuffer::create(bytes);
    decoder->appendData(all, true);
    EXPECT_EQ(decoder->frameAt(0), frame);
    EXPECT_TRUE(decoder->failed());
    // Failing clears sizeKnown, while the partial frame stays as it was, with zero pixels.
    EXPECT_FALSE(decoder->sizeKnown());
    EXPECT_EQ(frame->status(), ImageFrame::Status::Partial);
    EXPECT_TRUE(allZero(*frame));

    // Failure is final: further data is not even kept.
    decoder->appendData(SharedBuffer::create(smallTGA()), true);
    EXPECT_EQ(decoder->data(), all);
    EXPECT_EQ(decoder->frameAt(0)->status(), ImageFrame::Status::Partial);
}

TEST(ImageDecoder, SizeQueryFailsShortHeaderOnlyWithAllData)
{
    Bytes bytes = smallTGA();
    // 17 bytes is one short of the 18-byte header.
    bytes.resize(17);
    auto waiting = decoderFor<TGAImageDecoder>(bytes, false);
    // Waiting for more data is not a failure; the same bytes with all data received are.
    EXPECT_FALSE(waiting->sizeKnown());
    EXPECT_FALSE(waiting->failed());
    auto done = decoderFor<TGAImageDecoder>(bytes, true);
    EXPECT_FALSE(done->sizeKnown());
    EXPECT_TRUE(done->failed());
}

TEST(ImageSource, FrameCountsAsTransparentUntilComplete)
{
    Bytes bytes = smallTGA();
    ImageSource source;
    auto buffer = SharedBuffer::create({ bytes.data(), bytes.size() - 1 });
    source.setData(buffer, false);
    EXPECT_TRUE(source.sizeKnown());
    EXPECT_EQ(source.frameCount(), 1u);
    EXPECT_EQ(source.loopCount(), -2);
    // An incomplete frame reports alpha whatever its format.
    EXPECT_TRUE(source.frameHasAlphaAt(0));
    EXPECT_FALSE(source.frameCompleteAt(0));
    buffer->append({ bytes.data() + bytes.size() - 1, 1 });
    source.setData(buffer, true);
    EXPECT_TRUE(source.frameCompleteAt(0));
    EXPECT_FALSE(source.frameHasAlphaAt(0)); // 24 bits
}

TEST(ImageSource, DestroyingAllDecodedDataStartsAgain)
{
    ImageSource source;
    source.setData(SharedBuffer::create(smallTGA()), true);
    const ImageFrame* frame = source.frameAt(0);
    ASSERT_NE(frame, nullptr);
    auto pixels = framePixels(*frame);
    ImageDecoder* first = source.decoder();

    // With false and 1, the decoder and its complete frame 0 survive.
    source.destroyDecodedData(false, 1);
    EXPECT_EQ(source.decoder(), first);
    EXPECT_TRUE(source.frameCompleteAt(0));

    // After everything is destroyed, a decoder is still present. It decodes frame 0 again from the
    // kept data to the same pixels.
    source.destroyDecodedData(true);
    ASSERT_NE(source.decoder(), nullptr);
    EXPECT_EQ(source.decoder()->frameTotal(), 1u);
    const ImageFrame* again = source.frameAt(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->status(), ImageFrame::Status::Complete);
    EXPECT_EQ(framePixels(*again), pixels);
}

} // namespace
} // namespace quillorbit::Test
