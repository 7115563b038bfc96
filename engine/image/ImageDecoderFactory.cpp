/*
 * Chooses a decoder from the first 14 bytes of the data. The bytes are first gathered across
 * segments, then tested against each known signature in a fixed order. GIF, PNG, JPEG, BMP and ICO
 * give an UndecodedImageDecoder tagged with that format, while DDS and TGA get their own decoders.
 */
#include "ImageDecoderFactory.h"

#include "DDSImageDecoder.h"
#include "TGAImageDecoder.h"
#include "UndecodedImageDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quillorbit {

namespace {

bool startsWith(const LeadingBytes& bytes, std::initializer_list<uint8_t> prefix)
{
    // Reads only prefix.size() bytes; every prefix used here is shorter than the 14-byte array.
    return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

template<typename Decoder, typename... Arguments>
std::unique_ptr<ImageDecoder> makeDecoder(Arguments... arguments)
{
    // With nothrow new a failed allocation yields an empty pointer, which the caller cannot tell
    // apart from an unknown format.
    return std::unique_ptr<ImageDecoder>(new (std::nothrow) Decoder(arguments...));
}

} // namespace

size_t copyLeadingBytes(const SharedBuffer& data, LeadingBytes& bytes)
{
    size_t copied = 0;
    while (copied < bytes.size()) {
        // Gives the rest of the segment holding position copied; it is empty once the data runs
        // out, which ends the loop short of 14.
        auto segment = data.segmentAt(copied);
        if (segment.empty())
            break;
        size_t count = std::min(segment.size(), bytes.size() - copied);
        std::memcpy(bytes.data() + copied, segment.data(), count);
        copied += count;
    }
    return copied;
}

bool matchesCURSignature(const LeadingBytes& bytes)
{
    // Taken as signed, only values 1 to 127 count; 0x80 to 0xFF are negative and fail.
    return startsWith(bytes, { 0x00, 0x00, 0x02, 0x00 })
        && (static_cast<int8_t>(bytes[4]) > 0 || static_cast<int8_t>(bytes[5]) > 0);
}

bool matchesTGASignature(const LeadingBytes& bytes)
{
    return startsWith(bytes, { 0x00, 0x00, 0x02, 0x00 }) || startsWith(bytes, { 0x00, 0x00, 0x0A, 0x00 });
}

std::unique_ptr<ImageDecoder> createImageDecoderForData(const SharedBuffer& data, AlphaOption alphaOption, GammaAndColorProfileOption gammaOption)
{
    LeadingBytes bytes { };
    // Short data yields no decoder even if its signature matches (a 10-byte GIF, say), so
    // ImageSource asks again when more data arrives.
    if (copyLeadingBytes(data, bytes) < leadingByteCount)
        return nullptr;

    using Format = UndecodedImageDecoder::Format;
    // The order decides: a type-2 TGA whose colour-map fields look like a cursor goes to the ICO decoder.
    if (startsWith(bytes, { 'G', 'I', 'F', '8', '7', 'a' }) || startsWith(bytes, { 'G', 'I', 'F', '8', '9', 'a' }))
        return makeDecoder<UndecodedImageDecoder>(Format::GIF, alphaOption, gammaOption);
    if (startsWith(bytes, { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }))
        return makeDecoder<UndecodedImageDecoder>(Format::PNG, alphaOption, gammaOption);
    if (startsWith(bytes, { 0xFF, 0xD8, 0xFF }))
        return makeDecoder<UndecodedImageDecoder>(Format::JPEG, alphaOption, gammaOption);
    if (startsWith(bytes, { 'B', 'M' }))
        return makeDecoder<UndecodedImageDecoder>(Format::BMP, alphaOption, gammaOption);
    if (startsWith(bytes, { 0x00, 0x00, 0x01, 0x00 }) || matchesCURSignature(bytes))
        return makeDecoder<UndecodedImageDecoder>(Format::ICO, alphaOption, gammaOption);
    if (startsWith(bytes, { 'D', 'D', 'S', ' ' }))
        return makeDecoder<DDSImageDecoder>(alphaOption, gammaOption);
    if (matchesTGASignature(bytes))
        return makeDecoder<TGAImageDecoder>(alphaOption, gammaOption);
    return nullptr;
}

} // namespace quillorbit
