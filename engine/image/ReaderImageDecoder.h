#pragma once

#include "ImageDecoder.h"

#include <memory>

namespace quillorbit {

// A decoder that hands the format work to a reader and drives it: the reader starts from the first byte
// at every step and is deleted once the frame is complete. Reader offers
// Reader(ImageDecoder&, std::shared_ptr<SharedBuffer>), setData, setTargetFrame and decode(bool onlySize).
template<typename Reader>
class ReaderImageDecoder : public ImageDecoder {
public:
    using ImageDecoder::ImageDecoder;

    void appendData(std::shared_ptr<SharedBuffer> data, bool allDataReceived) override
    {
        if (m_failed)
            return;
        ImageDecoder::appendData(data, allDataReceived);
        if (m_reader)
            m_reader->setData(std::move(data));
    }

    bool sizeKnown() override
    {
        if (m_failed || !m_sizeKnown)
            decode(true);
        return !m_failed && m_sizeKnown;
    }

    ImageFrame* frameAt(size_t index) override
    {
        if (index)
            return nullptr;
        if (m_frameCache.empty()) {
            m_frameCache.emplace_back();
            m_frameCache.front().setPremultiplyAlpha(m_premultiplyAlpha);
        }
        ImageFrame& frame = m_frameCache.front();
        if (frame.status() != ImageFrame::Status::Complete)
            decode(false);
        return &frame;
    }

    bool hasReader() const { return !!m_reader; }

private:
    void decode(bool onlySize)
    {
        if (m_failed)
            return;
        if (!m_reader)
            m_reader = std::make_unique<Reader>(*this, m_data);
        if (!m_frameCache.empty())
            m_reader->setTargetFrame(&m_frameCache.front());
        if (!m_reader->decode(onlySize) && m_allDataReceived) {
            markFailed();
            return;
        }
        if (!m_frameCache.empty() && m_frameCache.front().status() == ImageFrame::Status::Complete)
            m_reader = nullptr;
    }

    std::unique_ptr<Reader> m_reader;
};

} // namespace quillorbit
