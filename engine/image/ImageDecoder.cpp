/*
 * Common decoder state: data is taken in until the decoder fails, a size is kept only if it is
 * within the pixel limit, and the failed flag, once set, stays set.
 */
#include "ImageDecoder.h"

namespace quillorbit {

ImageDecoder::ImageDecoder(AlphaOption alphaOption, GammaAndColorProfileOption gammaOption)
    : m_premultiplyAlpha(alphaOption == AlphaOption::Premultiplied)
    , m_ignoreGammaAndColorProfile(gammaOption == GammaAndColorProfileOption::Ignored)
{
}

ImageDecoder::~ImageDecoder() = default;

void ImageDecoder::appendData(std::shared_ptr<SharedBuffer> data, bool allDataReceived)
{
    if (m_failed)
        return;
    m_data = std::move(data);
    m_allDataReceived = allDataReceived;
}

bool ImageDecoder::sizeKnown()
{
    return !m_failed && m_sizeKnown;
}

bool ImageDecoder::acceptSize(uint32_t width, uint32_t height)
{
    // The product is taken in 64 bits because 65536 × 65536 would wrap to 0 in 32 bits and pass
    // the check.
    if (static_cast<uint64_t>(width) * height > maximumPixelCount)
        return markFailed();
    m_size = { width, height };
    m_sizeKnown = true;
    return true;
}

bool ImageDecoder::markFailed()
{
    m_failed = true;
    return false;
}

} // namespace quillorbit
