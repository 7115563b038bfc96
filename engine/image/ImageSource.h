#pragma once

#include "ImageDecoder.h"
#include "SharedBuffer.h"

#include <memory>
#include <string_view>

namespace quillorbit {

// Drives a decoder as the engine's image loader does: it keeps all the data received so far, asks the
// factory for a decoder until one is found, passes every arrival of data on, and asks for the size and
// the frame on demand.
class ImageSource {
public:
    explicit ImageSource(AlphaOption = AlphaOption::Premultiplied, GammaAndColorProfileOption = GammaAndColorProfileOption::Applied);

    // All the data so far (the same buffer, grown, or a new one) and whether that is all.
    void setData(std::shared_ptr<SharedBuffer>, bool allDataReceived);
    // Throws away the decoded data: all of it (a new decoder starts from the first byte), or only the
    // frames before index.
    void destroyDecodedData(bool destroyAll, size_t beforeIndex = 0);

    bool sizeKnown();
    ImageSize size();
    size_t frameCount();
    int loopCount();
    const ImageFrame* frameAt(size_t index);
    // A frame that is not yet complete is taken to have transparency.
    bool frameHasAlphaAt(size_t index);
    bool frameCompleteAt(size_t index);
    std::string_view fileExtension() const;

    ImageDecoder* decoder() const { return m_decoder.get(); }

private:
    std::shared_ptr<SharedBuffer> m_data;
    bool m_allDataReceived { false };
    std::unique_ptr<ImageDecoder> m_decoder;
    AlphaOption m_alphaOption;
    GammaAndColorProfileOption m_gammaOption;
};

} // namespace quillorbit
