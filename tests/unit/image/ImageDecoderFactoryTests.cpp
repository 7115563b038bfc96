/*
 * Tests how the factory picks a decoder from the first 14 bytes of data, and how ImageSource waits
 * for them. chosenExtension runs createImageDecoderForData on a buffer and returns the chosen
 * decoder's extension, or "none". The cases pin the order of the signature checks and the need for
 * all 14 bytes. They also cover copyLeadingBytes, which gathers those bytes across buffer
 * segments, and ImageSource, which retries on each setData until a decoder is found.
 */
#include "ImageDecoderFactory.h"
#include "ImageSource.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

namespace quillorbit::Test {
namespace {

std::string chosenExtension(const Bytes& bytes)
{
    auto decoder = createImageDecoderForData(*SharedBuffer::create(bytes), AlphaOption::Premultiplied, GammaAndColorProfileOption::Applied);
    return decoder ? std::string(decoder->fileExtension()) : "none";
}

Bytes padded(Bytes bytes)
{
    // Fills up to the 14 bytes the factory needs with 0x55, so the signature alone decides. Longer
    // input is cut to 14.
    bytes.resize(14, 0x55);
    return bytes;
}

TEST(ImageDecoderFactory, ChoosesByLeadingBytesInOrder)
{
    struct Case {
        const char* label;
        Bytes leading;
        const char* extension;
    };
    // BM is tested before DDS. A header starting 00 00 02 00 fits both icon and TGA. In these
    // cases it is ico when byte 4 or byte 5, read as a signed byte, is above 0, and tga otherwise.
    const Case cases[] = {
        { "GIF87a", padded({ 'G', 'I', 'F', '8', '7', 'a' }), "gif" },
        { "GIF89a", padded({ 'G', 'I', 'F', '8', '9', 'a' }), "gif" },
        { "GIF88a is nothing", padded({ 'G', 'I', 'F', '8', '8', 'a' }), "none" },
        { "PNG", padded({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }), "png" },
        { "JPEG", padded({ 0xFF, 0xD8, 0xFF }), "jpg" },
        { "BMP before DDS", padded({ 'B', 'M', 'D', 'D', 'S', ' ' }), "bmp" },
        { "ICO", padded({ 0x00, 0x00, 0x01, 0x00, 0x00, 0x00 }), "ico" },
        { "ICO with anything after", padded({ 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF }), "ico" },
        { "cursor byte 4 is 1", padded({ 0x00, 0x00, 0x02, 0x00, 0x01, 0x00 }), "ico" },
        { "cursor byte 5 is 1", padded({ 0x00, 0x00, 0x02, 0x00, 0x00, 0x01 }), "ico" },
        { "cursor byte 5 is 127", padded({ 0x00, 0x00, 0x02, 0x00, 0x80, 0x7F }), "ico" },
        { "TGA type 2, bytes 4 and 5 zero", padded({ 0x00, 0x00, 0x02, 0x00, 0x00, 0x00 }), "tga" },
        { "TGA type 2, byte 4 negative", padded({ 0x00, 0x00, 0x02, 0x00, 0x80, 0x00 }), "tga" },
        { "TGA type 2, both negative", padded({ 0x00, 0x00, 0x02, 0x00, 0xFF, 0xFF }), "tga" },
        { "TGA type 10", padded({ 0x00, 0x00, 0x0A, 0x00, 0x01, 0x7F }), "tga" },
        { "TGA type 3 is nothing", padded({ 0x00, 0x00, 0x03, 0x00 }), "none" },
        { "TGA with colour map", padded({ 0x00, 0x01, 0x02, 0x00 }), "none" },
        { "TGA with identifier", padded({ 0x05, 0x00, 0x02, 0x00 }), "none" },
        { "TGA byte 3 not 0", padded({ 0x00, 0x00, 0x0A, 0x01 }), "none" },
        { "DDS", padded({ 'D', 'D', 'S', ' ' }), "dds" },
        { "dds in lower case", padded({ 'd', 'd', 's', ' ' }), "none" },
        { "DDS but 13 bytes", { 'D', 'D', 'S', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "none" },
        { "empty", { }, "none" },
    };
    for (auto& test : cases)
        EXPECT_EQ(chosenExtension(test.leading), test.extension) << test.label;
}

TEST(ImageDecoderFactory, CopiesLeadingBytesAcrossSegments)
{
    const Bytes bytes { 'D', 'D', 'S', ' ', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    struct Case {
        std::vector<size_t> segmentSizes;
        size_t copied;
    };
    // Any split into segments yields the same 14 bytes. Segments totalling 13 bytes copy 13 and
    // choose nothing.
    const Case cases[] = {
        { { 16 }, 14 },
        { { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, 14 },
        { { 3, 10, 3 }, 14 },
        { { 13, 3 }, 14 },
        { { 14 }, 14 },
        { { 5, 8 }, 13 },
        { { }, 0 },
    };
    for (auto& test : cases) {
        auto buffer = SharedBuffer::create();
        size_t offset = 0;
        for (size_t size : test.segmentSizes) {
            buffer->append(std::span<const uint8_t>(bytes).subspan(offset, size));
            offset += size;
        }
        LeadingBytes leading { };
        // copyLeadingBytes returns how many bytes it copied: at most 14, even when 16 are
        // buffered.
        EXPECT_EQ(copyLeadingBytes(*buffer, leading), test.copied);
        EXPECT_TRUE(std::equal(leading.begin(), leading.begin() + test.copied, bytes.begin()));
        EXPECT_EQ(chosenExtension(Bytes(buffer->data().begin(), buffer->data().end())), test.copied == 14 ? "dds" : "none");
    }
}

TEST(ImageDecoderFactory, ImageSourceAsksAgainUntilFourteenBytes)
{
    Bytes bytes = DDSHeader::compressed(4, 4, "DXT1").bytes();
    ImageSource source;
    // With 13 bytes there is no decoder yet, but no failure either, so the next setData tries
    // again.
    auto buffer = SharedBuffer::create({ bytes.data(), 13 });
    source.setData(buffer, false);
    EXPECT_EQ(source.decoder(), nullptr);
    EXPECT_FALSE(source.sizeKnown());

    buffer->append({ bytes.data() + 13, 1 });
    source.setData(buffer, false);
    ASSERT_NE(source.decoder(), nullptr);
    EXPECT_EQ(source.fileExtension(), "dds");
    EXPECT_FALSE(source.sizeKnown()); // 14 bytes do not yet hold the size

    // Six more bytes make 20, which covers the DDS width and so gives the size.
    buffer->append({ bytes.data() + 14, 6 });
    source.setData(buffer, false);
    EXPECT_TRUE(source.sizeKnown());
    EXPECT_EQ(source.size(), (ImageSize { 4, 4 }));
}

TEST(ImageDecoderFactory, ShortImageGetsNoDecoderEvenWhenComplete)
{
    ImageSource source;
    // A TGA signature in 13 bytes with all data received: no decoder is ever made, and frameAt
    // returns null.
    source.setData(SharedBuffer::create(Bytes { 0x00, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), true);
    EXPECT_EQ(source.decoder(), nullptr);
    EXPECT_EQ(source.frameAt(0), nullptr);
}

} // namespace
} // namespace quillorbit::Test
