#pragma once

#include "ImageFrame.h"
#include "ImageGeometry.h"
#include "SharedBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillorbit {

enum class AlphaOption : uint8_t { Premultiplied = 0, NotPremultiplied = 1 };
enum class GammaAndColorProfileOption : uint8_t { Applied = 0, Ignored = 1 };

// The engine's image-decoder interface and the state that every decoder shares. A decoder holds one
// frame at most; the image source talks to it only through these operations.
class ImageDecoder {
public:
    // Images of more pixels than this are refused (2^29 − 1).
    static constexpr uint64_t maximumPixelCount = (1u << 29) - 1;

    ImageDecoder(AlphaOption, GammaAndColorProfileOption);
    virtual ~ImageDecoder();

    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    virtual std::string_view fileExtension() const = 0;
    // Takes all the data so far; ignored once the decoder has failed.
    virtual void appendData(std::shared_ptr<SharedBuffer>, bool allDataReceived);
    virtual bool sizeKnown();
    virtual ImageSize imageSize() const { return m_size; }
    virtual ImageSize frameSizeAt(size_t) const { return imageSize(); }
    // Records the size, or marks the decoder failed when width × height is above maximumPixelCount.
    virtual bool acceptSize(uint32_t width, uint32_t height);
    virtual size_t frameTotal() { return 1; }
    // -2: the image does not animate.
    virtual int loopCount() const { return -2; }
    virtual ImageFrame* frameAt(size_t index) = 0;
    // Sets the failed flag, which is never cleared, and answers false for callers to pass on.
    virtual bool markFailed();
    // Keeps every frame: a decoded frame lives as long as its decoder.
    virtual void dropCachedFrames(size_t) { }

    bool failed() const { return m_failed; }
    bool allDataReceived() const { return m_allDataReceived; }
    bool premultiplyAlpha() const { return m_premultiplyAlpha; }
    bool ignoresGammaAndColorProfile() const { return m_ignoreGammaAndColorProfile; }
    const std::shared_ptr<SharedBuffer>& data() const { return m_data; }

protected:
    std::shared_ptr<SharedBuffer> m_data;
    // Empty until frameAt is first called, then exactly one frame, which never moves.
    std::vector<ImageFrame> m_frameCache;
    bool m_premultiplyAlpha;
    bool m_ignoreGammaAndColorProfile;
    ImageSize m_size;
    bool m_sizeKnown { false };
    bool m_allDataReceived { false };
    bool m_failed { false };
};

} // namespace quillorbit
