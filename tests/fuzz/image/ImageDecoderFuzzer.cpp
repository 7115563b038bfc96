// Feeds arbitrary data in arbitrary pieces to an image decoder, asking for the size and the frame after
// every piece as the engine's image source does. The first bytes of the input choose the pieces and the
// options; the rest is the image. QUILLORBIT_FUZZ_DECODER picks the decoder: 0 the factory (through the
// image source), 1 DDS, 2 TGA.

#include "DDSImageDecoder.h"
#include "ImageDecoderFactory.h"
#include "ImageSource.h"
#include "TGAImageDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#ifndef QUILLORBIT_FUZZ_DECODER
#define QUILLORBIT_FUZZ_DECODER 0
#endif

using namespace quillorbit;

namespace {

// Checks what must hold of any decoder's answers whatever the data.
void checkFrame(ImageDecoder& decoder, const ImageFrame* frame)
{
    if (!frame || frame->status() == ImageFrame::Status::Empty)
        return;
    ImageSize size = decoder.imageSize();
    if (frame->width() != size.width || frame->height() != size.height || static_cast<uint64_t>(size.width) * size.height > ImageDecoder::maximumPixelCount)
        std::abort();
    // Touch the first and last words so that a store smaller than its size is caught.
    if (frame->pixelCount()) {
        volatile uint32_t first = frame->pixels().front();
        volatile uint32_t last = frame->pixels().back();
        (void)first;
        (void)last;
    }
}

// Frames above this many pixels are left unasked for: the sanitizer's bookkeeping for a store of up to
// 2 GB slows every run down a hundredfold, and 4 KB of input cannot fill one anyway. Their sizes are still
// read and checked.
constexpr uint64_t largestFrameAsked = 1 << 22;

bool frameWanted(ImageDecoder& decoder)
{
    ImageSize size = decoder.imageSize();
    return static_cast<uint64_t>(size.width) * size.height <= largestFrameAsked;
}

void drive(const uint8_t* data, size_t size, std::unique_ptr<ImageDecoder> decoder, uint8_t pieceSeed)
{
    auto buffer = SharedBuffer::create();
    size_t offset = 0;
    while (true) {
        // Pieces of 1 to 256 bytes, or the rest at once when the seed says so.
        size_t piece = pieceSeed ? 1 + (pieceSeed * (offset + 7) % 256) : size - offset;
        if (piece > size - offset)
            piece = size - offset;
        buffer->append({ data + offset, piece });
        offset += piece;
        bool all = offset == size;
        if (!decoder)
            decoder = createImageDecoderForData(*buffer, AlphaOption::Premultiplied, GammaAndColorProfileOption::Applied);
        if (decoder) {
            decoder->appendData(buffer, all);
            decoder->sizeKnown();
            if (frameWanted(*decoder))
                checkFrame(*decoder, decoder->frameAt(0));
            if (decoder->frameAt(1))
                std::abort();
        }
        if (all)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t pieceSeed = data[0];
    bool premultiply = data[1] & 1;
    data += 2;
    size -= 2;
    AlphaOption alpha = premultiply ? AlphaOption::Premultiplied : AlphaOption::NotPremultiplied;
    auto gamma = GammaAndColorProfileOption::Applied;

#if QUILLORBIT_FUZZ_DECODER == 1
    drive(data, size, std::make_unique<DDSImageDecoder>(alpha, gamma), pieceSeed);
#elif QUILLORBIT_FUZZ_DECODER == 2
    drive(data, size, std::make_unique<TGAImageDecoder>(alpha, gamma), pieceSeed);
#else
    drive(data, size, nullptr, pieceSeed);
    // The same data through the image source, also after it throws its decoded data away.
    ImageSource source(alpha, gamma);
    auto buffer = SharedBuffer::create({ data, size / 2 });
    source.setData(buffer, false);
    if (source.sizeKnown() && frameWanted(*source.decoder()))
        source.frameAt(0);
    buffer->append({ data + size / 2, size - size / 2 });
    source.setData(buffer, true);
    if (source.sizeKnown() && frameWanted(*source.decoder())) {
        source.frameAt(0);
        source.destroyDecodedData(true);
        source.frameHasAlphaAt(0);
    }
#endif
    return 0;
}
