#pragma once

#include "ImageDecoder.h"

namespace quillorbit {

// The engine decodes GIF, PNG, JPEG, BMP and ICO with decoders of its own, which this library does not
// carry. This decoder only tells which of them the factory chose; it decodes nothing.
class UndecodedImageDecoder final : public ImageDecoder {
public:
    enum class Format : uint8_t { GIF, PNG, JPEG, BMP, ICO };

    UndecodedImageDecoder(Format, AlphaOption, GammaAndColorProfileOption);

    Format format() const { return m_format; }
    std::string_view fileExtension() const override;
    ImageFrame* frameAt(size_t) override { return nullptr; }

private:
    Format m_format;
};

} // namespace quillorbit
