/*
 * Builds a decoder that only records which of five formats it stands for, and maps that format to
 * its usual file extension.
 */
#include "UndecodedImageDecoder.h"

namespace quillorbit {

UndecodedImageDecoder::UndecodedImageDecoder(Format format, AlphaOption alphaOption, GammaAndColorProfileOption gammaOption)
    : ImageDecoder(alphaOption, gammaOption)
    , m_format(format)
{
}

std::string_view UndecodedImageDecoder::fileExtension() const
{
    switch (m_format) {
    case Format::GIF:
        return "gif";
    case Format::PNG:
        return "png";
    case Format::JPEG:
        return "jpg";
    case Format::BMP:
        return "bmp";
    case Format::ICO:
        return "ico";
    }
    // Reached only for a value outside the five enumerators, and then gives an empty view.
    return { };
}

} // namespace quillorbit
