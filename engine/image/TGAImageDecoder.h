/*
 * Joins the TGA reader to the reader-driven decoder and reports the "tga" extension that the
 * transcoder checks for.
 */
#pragma once

#include "ReaderImageDecoder.h"
#include "TGAImageReader.h"

namespace quillorbit {

class TGAImageDecoder final : public ReaderImageDecoder<TGAImageReader> {
public:
    using ReaderImageDecoder::ReaderImageDecoder;

    std::string_view fileExtension() const override { return "tga"; }
};

} // namespace quillorbit
