#include "ImageSource.h"
#include "ImageTestSupport.h"
#include "TGAImageDecoder.h"

#include <gtest/gtest.h>

namespace quillorbit::Test {
namespace {

enum class Expect {
    Exact, // every pixel equal to the reference
    DXTArithmetic, // alpha equal; colours within the difference of the endpoint expansions (below)
    Complete, // decodes, no reference to compare
    FailsWithSize, // the size is known, then the decoder fails
    FailsWithoutSize,
    NoDecoder,
};

// Our DXT endpoints keep their low bits 0 (5 bits << 3, 6 bits << 2) and the palette is floored from
// those; Pillow and the tools that made the reference PNGs replicate the top bits into the low ones. An
// endpoint then differs by up to 7, and a colour mixed from two endpoints by up to 7 as well.
constexpr unsigned dxtColorTolerance = 7;

struct ReferenceCase {
    std::filesystem::path file;
    Expect expect;
    std::filesystem::path reference;
    ImageSize size;
    AlphaOption alpha { AlphaOption::NotPremultiplied };
};

void check(const ReferenceCase& test)
{
    SCOPED_TRACE(test.file.string());
    auto bytes = readFile(test.file);
    ASSERT_TRUE(bytes);
    ImageSource source(test.alpha);
    source.setData(SharedBuffer::create(*bytes), true);
    if (test.expect == Expect::NoDecoder) {
        EXPECT_EQ(source.decoder(), nullptr);
        return;
    }
    ASSERT_NE(source.decoder(), nullptr);
    bool sizeKnown = source.sizeKnown();
    const ImageFrame* frame = source.frameAt(0);
    if (test.expect == Expect::FailsWithoutSize || test.expect == Expect::FailsWithSize) {
        EXPECT_EQ(sizeKnown, test.expect == Expect::FailsWithSize);
        EXPECT_TRUE(source.decoder()->failed());
        if (frame) {
            EXPECT_TRUE(allZero(*frame));
        }
        return;
    }
    ASSERT_TRUE(sizeKnown);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->status(), ImageFrame::Status::Complete);
    EXPECT_EQ(source.size(), test.size);
    if (test.expect == Expect::Complete)
        return;

    auto reference = readPNG(test.reference);
    ASSERT_TRUE(reference) << test.reference;
    ASSERT_EQ(reference->width, frame->width());
    ASSERT_EQ(reference->height, frame->height());
    unsigned worst = 0;
    size_t mismatches = 0;
    for (size_t i = 0; i < reference->pixels.size(); ++i) {
        uint32_t ours = frame->pixels()[i];
        uint32_t theirs = reference->pixels[i];
        if (test.expect == Expect::Exact) {
            mismatches += ours != theirs;
            continue;
        }
        mismatches += (ours >> 24) != (theirs >> 24);
        worst = std::max(worst, channelDifference(ours & 0xFFFFFF, theirs & 0xFFFFFF));
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_LE(worst, dxtColorTolerance);
}

// Files written by ImageMagick from one source picture (fixtures/make-fixtures.sh); the DXT references are
// Pillow's decoding of the same files.
TEST(ReferenceImages, MadeByIndependentTools)
{
    const ImageSize size { 37, 23 };
    const ReferenceCase cases[] = {
        { fixturePath("rgba-top.tga"), Expect::Exact, fixturePath("source.png"), size },
        { fixturePath("rgba-top-rle.tga"), Expect::Exact, fixturePath("source.png"), size },
        { fixturePath("rgb-bottom.tga"), Expect::Exact, fixturePath("source-opaque.png"), size },
        { fixturePath("rgb-bottom-rle.tga"), Expect::Exact, fixturePath("source-opaque.png"), size },
        { fixturePath("a8r8g8b8.dds"), Expect::Exact, fixturePath("source.png"), size },
        { fixturePath("r8g8b8.dds"), Expect::Exact, fixturePath("source-opaque.png"), size },
        // Premultiplied, the transparent DXT1 colour is the word 0, as Pillow gives it.
        { fixturePath("dxt1.dds"), Expect::DXTArithmetic, fixturePath("dxt1.pillow.png"), size, AlphaOption::Premultiplied },
        { fixturePath("dxt5.dds"), Expect::DXTArithmetic, fixturePath("dxt5.pillow.png"), size },
    };
    for (auto& test : cases)
        check(test);
}

// Real-world files and reference PNGs from Pillow's test suite.
TEST(ReferenceImages, RealWorldFiles)
{
    if (!std::filesystem::exists(corpusPath("hopper.dds")))
        GTEST_SKIP() << "no corpus at " << corpusPath("");
    auto c = [](const char* name) { return corpusPath(name); };
    const ReferenceCase cases[] = {
        { c("bgr15.dds"), Expect::Exact, c("bgr15.png"), { 128, 128 } },
        { c("hopper.dds"), Expect::Exact, c("hopper.png"), { 128, 128 } }, // with further mipmap levels
        { c("uncompressed_rgb.dds"), Expect::Exact, c("uncompressed_rgb.png"), { 800, 600 } },
        { c("dxt1-rgb-4bbp-noalpha_MipMaps-1.dds"), Expect::DXTArithmetic, c("dxt1-rgb-4bbp-noalpha_MipMaps-1.png"), { 256, 256 } },
        { c("dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds"), Expect::DXTArithmetic, c("dxt3-argb-8bbp-explicitalpha_MipMaps-1.png"), { 256, 256 } },
        { c("dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds"), Expect::DXTArithmetic, c("dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.png"), { 256, 256 } },
        { c("dxt5-colorblock-alpha-issue-4142.dds"), Expect::Complete, { }, { 4, 4 } },
        // No mask is looked at: 24 bits is R8G8B8 even with every mask 0.
        { c("zero_mask_totals.dds"), Expect::Complete, { }, { 1, 1 } },
        { c("tga/common/200x32_rgb_bl_raw.tga"), Expect::Exact, c("tga/common/200x32_rgb.png"), { 200, 32 } },
        { c("tga/common/200x32_rgb_bl_rle.tga"), Expect::Exact, c("tga/common/200x32_rgb.png"), { 200, 32 } },
        { c("tga/common/200x32_rgb_tl_raw.tga"), Expect::Exact, c("tga/common/200x32_rgb.png"), { 200, 32 } }, // run-length encoded
        { c("tga/common/200x32_rgb_tl_rle.tga"), Expect::Exact, c("tga/common/200x32_rgb.png"), { 200, 32 } },
        { c("tga/common/200x32_rgba_bl_raw.tga"), Expect::Exact, c("tga/common/200x32_rgba.png"), { 200, 32 } },
        { c("tga/common/200x32_rgba_bl_rle.tga"), Expect::Exact, c("tga/common/200x32_rgba.png"), { 200, 32 } },
        { c("tga/common/200x32_rgba_tl_raw.tga"), Expect::Exact, c("tga/common/200x32_rgba.png"), { 200, 32 } },
        { c("tga/common/200x32_rgba_tl_rle.tga"), Expect::Exact, c("tga/common/200x32_rgba.png"), { 200, 32 } },
        { c("rgb32rle.tga"), Expect::Complete, { }, { 199, 199 } },
        // Headers with a fourCC the reader does not take, or no RGB flag: the size comes first.
        { c("DXGI_FORMAT_BC7_UNORM_SRGB.dds"), Expect::FailsWithSize, { }, { } },
        { c("argb-32bpp_MipMaps-1.dds"), Expect::FailsWithSize, { }, { } },
        { c("ati1.dds"), Expect::FailsWithSize, { }, { } },
        { c("ati2.dds"), Expect::FailsWithSize, { }, { } },
        { c("bc1.dds"), Expect::FailsWithSize, { }, { } },
        { c("bc5s.dds"), Expect::FailsWithSize, { }, { } },
        { c("bc6h.dds"), Expect::FailsWithSize, { }, { } },
        { c("palette.dds"), Expect::FailsWithSize, { }, { } },
        { c("uncompressed_l.dds"), Expect::FailsWithSize, { }, { } },
        { c("uncompressed_la.dds"), Expect::FailsWithSize, { }, { } },
        { c("unsupported_bitcount.dds"), Expect::FailsWithSize, { }, { } },
        { c("unimplemented_pfflags.dds"), Expect::FailsWithSize, { }, { } },
        { c("unimplemented_pixel_format.dds"), Expect::FailsWithSize, { }, { } },
        { c("timeout-52d106579505547091ef69b58341351a37c23e31.dds"), Expect::FailsWithSize, { }, { } },
        { c("timeout-755a4d204f4208e3597ac3391edebee196462bd0.dds"), Expect::FailsWithSize, { }, { } },
        { c("timeout-c60a3d7314213624607bfb3e38d551a8b24a7435.dds"), Expect::FailsWithSize, { }, { } }, // surface cut short
        { c("timeout-041dd17dfde800360a47a172269df127af138c6b.dds"), Expect::FailsWithoutSize, { }, { } }, // flags lack 0x1007
        { c("rgba16.tga"), Expect::FailsWithSize, { }, { } }, // depth 16
        // Colour-mapped and grey-scale TGA, and TGA with an identifier, get no decoder.
        { c("tga_id_field.tga"), Expect::NoDecoder, { }, { } },
        { c("p_16.tga"), Expect::NoDecoder, { }, { } },
        { c("p_8.tga"), Expect::NoDecoder, { }, { } },
        { c("200x32_p_bl_raw_origin.tga"), Expect::NoDecoder, { }, { } },
        { c("cross_scan_line_truncated.tga"), Expect::NoDecoder, { }, { } },
        { c("tga/common/200x32_p_bl_rle.tga"), Expect::NoDecoder, { }, { } },
        { c("tga/common/200x32_l_bl_raw.tga"), Expect::NoDecoder, { }, { } },
        { c("cross_scan_line.tga"), Expect::NoDecoder, { }, { } },
        { c("la.tga"), Expect::NoDecoder, { }, { } },
    };
    for (auto& test : cases)
        check(test);
}

// The reader itself takes grey-scale types 3 and 11 as true colour; at depths 8 and 16 it refuses them
// after setting up the frame.
TEST(ReferenceImages, GreyScaleFilesGivenToTheReader)
{
    if (!std::filesystem::exists(corpusPath("la.tga")))
        GTEST_SKIP() << "no corpus";
    for (const char* name : { "la.tga", "cross_scan_line.tga", "tga/common/1x1_l_bl_raw.tga", "tga/common/200x32_la_tl_rle.tga" }) {
        auto bytes = readFile(corpusPath(name));
        ASSERT_TRUE(bytes) << name;
        auto decoder = decoderFor<TGAImageDecoder>(*bytes);
        EXPECT_TRUE(decoder->sizeKnown()) << name;
        ImageFrame* frame = decoder->frameAt(0);
        EXPECT_EQ(frame->status(), ImageFrame::Status::Partial) << name;
        EXPECT_TRUE(allZero(*frame)) << name;
        EXPECT_TRUE(decoder->failed()) << name;
    }
}

// The factory never hands it over, but the reader skips an image identifier.
TEST(ReferenceImages, IdentifierFieldGivenToTheReader)
{
    auto bytes = readFile(corpusPath("tga_id_field.tga"));
    if (!bytes)
        GTEST_SKIP() << "no corpus";
    auto decoder = decoderFor<TGAImageDecoder>(*bytes);
    ImageFrame* frame = decoder->frameAt(0);
    EXPECT_EQ(frame->status(), ImageFrame::Status::Complete);
    EXPECT_EQ(decoder->imageSize(), (ImageSize { 100, 100 }));
}

// Pixel (x, y) of the 4142 file's first row had colours lost by decoders that let the colour block's alpha
// override the alpha block; ours writes colours only.
TEST(ReferenceImages, DXT5ColourBlockKeepsItsColours)
{
    auto bytes = readFile(corpusPath("dxt5-colorblock-alpha-issue-4142.dds"));
    if (!bytes)
        GTEST_SKIP() << "no corpus";
    ImageSource source(AlphaOption::NotPremultiplied);
    source.setData(SharedBuffer::create(*bytes), true);
    const ImageFrame* frame = source.frameAt(0);
    ASSERT_TRUE(frame && frame->status() == ImageFrame::Status::Complete);
    for (uint32_t x : { 0u, 1u }) {
        uint32_t word = frame->pixel(x, 0);
        EXPECT_NE(word & 0xFF0000, 0u) << x;
        EXPECT_NE(word & 0xFF00, 0u) << x;
        EXPECT_NE(word & 0xFF, 0u) << x;
    }
}

} // namespace
} // namespace quillorbit::Test
