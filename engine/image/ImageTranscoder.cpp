#include "ImageTranscoder.h"

#include "ImageSource.h"
#include "PNGImageEncoder.h"
#include "SharedBuffer.h"

#include <string_view>

namespace quillorbit {

TranscodedImage transcodeImage(std::span<const uint8_t> bytes)
{
    // Not premultiplied: the PNG carries the colours as the file has them, and the engine that reads it
    // premultiplies for itself.
    ImageSource source(AlphaOption::NotPremultiplied);
    source.setData(SharedBuffer::create(bytes), true);
    ImageDecoder* decoder = source.decoder();
    if (!decoder)
        return { };
    std::string_view format = decoder->fileExtension();
    if (format != "dds" && format != "tga")
        return { };

    TranscodedImage result;
    result.outcome = TranscodedImage::Outcome::Broken;
    if (!source.sizeKnown())
        return result;
    const ImageFrame* frame = source.frameAt(0);
    // A frame of no pixels has nothing to show: PNG has no empty image either.
    if (!frame || frame->status() != ImageFrame::Status::Complete || !frame->width() || !frame->height())
        return result;
    if (encodePNG(*frame, PNGCompression::Fast, result.png))
        result.outcome = TranscodedImage::Outcome::Decoded;
    else
        result.png.clear();
    return result;
}

} // namespace quillorbit
