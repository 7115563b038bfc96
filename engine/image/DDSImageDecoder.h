/*
 * Decodes DDS images by running DDSImageReader through ReaderImageDecoder, reporting the extension
 * "dds".
 */
#pragma once

#include "DDSImageReader.h"
#include "ReaderImageDecoder.h"

namespace quillorbit {

class DDSImageDecoder final : public ReaderImageDecoder<DDSImageReader> {
public:
    using ReaderImageDecoder::ReaderImageDecoder;

    std::string_view fileExtension() const override { return "dds"; }
};

} // namespace quillorbit
