#include "ImageFrame.h"

namespace quillorbit {

bool ImageFrame::allocateFrame(uint32_t width, uint32_t height)
{
    size_t count = static_cast<size_t>(width) * height;
    // calloc hands back zeroed pages, so a large frame costs nothing until it is written. At least one
    // word is asked for so that an empty frame still has a store.
    auto* pixels = static_cast<uint32_t*>(std::calloc(count ? count : 1, sizeof(uint32_t)));
    if (!pixels)
        return false;
    m_pixels.reset(pixels);
    m_width = width;
    m_height = height;
    m_hasAlpha = true;
    return true;
}

FrameSetUp setUpFrameForImage(ImageFrame& frame, uint32_t width, uint32_t height)
{
    if (frame.status() == ImageFrame::Status::Empty) {
        if (!frame.allocateFrame(width, height))
            return FrameSetUp::OutOfMemory;
        frame.setStatus(ImageFrame::Status::Partial);
        frame.setHasAlpha(false);
        frame.setFrameRect({ 0, 0, width, height });
    }
    return frame.width() == width && frame.height() == height ? FrameSetUp::Ready : FrameSetUp::OtherSize;
}

} // namespace quillorbit
