#include "ImageTestSupport.h"
#include "ImageTranscoder.h"

#include <gtest/gtest.h>

namespace quillorbit::Test {

namespace {

using Outcome = TranscodedImage::Outcome;

// The PNG carries every pixel as the file has it, alpha not premultiplied in: the same words as the
// independent tools' reference.
TEST(ImageTranscoder, DDSAndTGABecomePNGsOfTheirExactPixels)
{
    const char* files[] = { "rgba-top.tga", "rgba-top-rle.tga", "a8r8g8b8.dds" };
    auto reference = readPNG(fixturePath("source.png"));
    ASSERT_TRUE(reference);
    for (const char* name : files) {
        SCOPED_TRACE(name);
        auto bytes = readFile(fixturePath(name));
        ASSERT_TRUE(bytes);
        TranscodedImage image = transcodeImage(*bytes);
        ASSERT_EQ(image.outcome, Outcome::Decoded);
        auto decoded = readPNG(image.png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, reference->width);
        EXPECT_EQ(decoded->height, reference->height);
        EXPECT_EQ(decoded->pixels, reference->pixels);
    }
}

TEST(ImageTranscoder, OtherFormatsPassAndBrokenOnesFail)
{
    auto png = readFile(fixturePath("source.png"));
    auto dds = readFile(fixturePath("dxt1.dds"));
    ASSERT_TRUE(png && dds);
    Bytes truncated(dds->begin(), dds->begin() + dds->size() / 2);
    // A type-2 TGA whose colour-map bytes look like a cursor's is the ICO decoder's, not ours.
    Bytes cursorLike = concat({ { 0, 0, 2, 0, 1, 0 }, Bytes(40, 0) });
    const struct {
        const char* label;
        Bytes bytes;
        Outcome outcome;
    } cases[] = {
        { "PNG", *png, Outcome::PassThrough },
        { "13 bytes of a DDS", Bytes(dds->begin(), dds->begin() + 13), Outcome::PassThrough },
        { "cursor-like TGA", cursorLike, Outcome::PassThrough },
        { "unknown", Bytes(64, 0x55), Outcome::PassThrough },
        { "truncated DDS", truncated, Outcome::Broken },
        { "DDS header only", Bytes(dds->begin(), dds->begin() + 128), Outcome::Broken },
        { "TGA of 0 by 0", tgaHeader(2, 0, 0, 32, 0x28), Outcome::Broken },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.label);
        TranscodedImage image = transcodeImage(test.bytes);
        EXPECT_EQ(image.outcome, test.outcome);
        EXPECT_TRUE(image.png.empty());
    }
}

} // namespace

} // namespace quillorbit::Test
