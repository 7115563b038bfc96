/*
 * Keeps the data received so far and creates the decoder lazily from it, passing every later data
 * update on. When there is no decoder, each query gives a neutral answer: no size, zero frames, a
 * loop count of -2, or an empty extension.
 */
#include "ImageSource.h"

#include "ImageDecoderFactory.h"

namespace quillorbit {

ImageSource::ImageSource(AlphaOption alphaOption, GammaAndColorProfileOption gammaOption)
    : m_alphaOption(alphaOption)
    , m_gammaOption(gammaOption)
{
}

void ImageSource::setData(std::shared_ptr<SharedBuffer> data, bool allDataReceived)
{
    m_data = std::move(data);
    m_allDataReceived = allDataReceived;
    // Null data is only stored; a decoder that already exists keeps the data it had.
    if (!m_data)
        return;
    // While no known format has shown up in 14 bytes there is no decoder, so every later call
    // tries the factory again.
    if (!m_decoder)
        m_decoder = createImageDecoderForData(*m_data, m_alphaOption, m_gammaOption);
    if (m_decoder)
        m_decoder->appendData(m_data, allDataReceived);
}

void ImageSource::destroyDecodedData(bool destroyAll, size_t beforeIndex)
{
    if (!destroyAll) {
        if (m_decoder)
            m_decoder->dropCachedFrames(beforeIndex);
        return;
    }
    // The old decoder and its frame are dropped; the new one is built from the same data and
    // decodes again from the first byte.
    m_decoder = nullptr;
    if (m_data)
        setData(m_data, m_allDataReceived);
}

bool ImageSource::sizeKnown()
{
    return m_decoder && m_decoder->sizeKnown();
}

ImageSize ImageSource::size()
{
    return m_decoder ? m_decoder->imageSize() : ImageSize();
}

size_t ImageSource::frameCount()
{
    return m_decoder ? m_decoder->frameTotal() : 0;
}

int ImageSource::loopCount()
{
    return m_decoder ? m_decoder->loopCount() : -2;
}

const ImageFrame* ImageSource::frameAt(size_t index)
{
    if (!m_decoder)
        return nullptr;
    ImageFrame* frame = m_decoder->frameAt(index);
    // A frame still Empty holds no pixels yet, so it is reported as no frame at all.
    if (!frame || frame->status() == ImageFrame::Status::Empty)
        return nullptr;
    return frame;
}

bool ImageSource::frameHasAlphaAt(size_t index)
{
    const ImageFrame* frame = frameAt(index);
    return !frame || frame->status() != ImageFrame::Status::Complete || frame->hasAlpha();
}

bool ImageSource::frameCompleteAt(size_t index)
{
    const ImageFrame* frame = frameAt(index);
    return frame && frame->status() == ImageFrame::Status::Complete;
}

std::string_view ImageSource::fileExtension() const
{
    return m_decoder ? m_decoder->fileExtension() : std::string_view();
}

} // namespace quillorbit
