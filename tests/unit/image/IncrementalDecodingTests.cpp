#include "ImageSource.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

namespace quillorbit::Test {
namespace {

std::vector<uint32_t> decodeAtOnce(const Bytes& bytes)
{
    ImageSource source;
    source.setData(SharedBuffer::create(bytes), true);
    const ImageFrame* frame = source.frameAt(0);
    return frame && frame->status() == ImageFrame::Status::Complete ? framePixels(*frame) : std::vector<uint32_t> { };
}

// The data arrives in pieces of one size, and the image source asks for the size and the frame after each
// piece, as while a page loads. Every partial frame holds only pixels of the final frame and zeros.
TEST(IncrementalDecoding, PiecesEndInTheFrameOfAllDataAtOnce)
{
    struct Case {
        const char* file;
        size_t headerLength;
        size_t setupLength; // the data that the frame needs before it is set up
        bool partialPixels; // whether a partial frame shows pixels before all data is there
    };
    const Case cases[] = {
        { "dxt1.dds", 20, 128, false },
        { "dxt5.dds", 20, 128, false },
        { "a8r8g8b8.dds", 20, 128, false },
        { "r8g8b8.dds", 20, 128, false },
        { "rgba-top.tga", 18, 18, false },
        { "rgb-bottom.tga", 18, 18, false },
        { "rgba-top-rle.tga", 18, 18, true },
        { "rgb-bottom-rle.tga", 18, 18, true },
    };
    for (auto& test : cases) {
        auto bytes = readFile(fixturePath(test.file));
        ASSERT_TRUE(bytes) << test.file;
        auto whole = decodeAtOnce(*bytes);
        ASSERT_FALSE(whole.empty()) << test.file;
        for (size_t piece : { size_t(1), size_t(7), size_t(100), size_t(1000) }) {
            ImageSource source;
            auto buffer = SharedBuffer::create();
            bool sawPartialPixels = false;
            for (size_t offset = 0; offset < bytes->size();) {
                size_t count = std::min(piece, bytes->size() - offset);
                buffer->append(std::span<const uint8_t>(*bytes).subspan(offset, count));
                offset += count;
                source.setData(buffer, offset == bytes->size());
                ASSERT_EQ(source.sizeKnown(), offset >= test.headerLength) << test.file << " at " << offset;
                const ImageFrame* frame = source.frameAt(0);
                // A file may carry bytes after its last pixel (a TGA footer).
                if (frame && frame->status() == ImageFrame::Status::Complete)
                    break;
                if (!frame) {
                    ASSERT_LT(offset, test.setupLength) << test.file;
                    continue;
                }
                ASSERT_EQ(frame->status(), ImageFrame::Status::Partial) << test.file << " at " << offset;
                ASSERT_TRUE(source.frameHasAlphaAt(0));
                auto pixels = frame->pixels();
                for (size_t i = 0; i < pixels.size(); ++i) {
                    ASSERT_TRUE(!pixels[i] || pixels[i] == whole[i]) << test.file << " at " << offset << " pixel " << i;
                    sawPartialPixels |= !!pixels[i];
                }
            }
            EXPECT_EQ(sawPartialPixels, test.partialPixels) << test.file << " in pieces of " << piece;
            ASSERT_TRUE(source.frameCompleteAt(0)) << test.file << " in pieces of " << piece;
            EXPECT_EQ(framePixels(*source.frameAt(0)), whole) << test.file << " in pieces of " << piece;
            EXPECT_FALSE(source.decoder()->failed());
        }
    }
}

} // namespace
} // namespace quillorbit::Test
