#pragma once

#include "ImageDecoder.h"
#include "SharedBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillorbit {

constexpr size_t leadingByteCount = 14;
using LeadingBytes = std::array<uint8_t, leadingByteCount>;

// Copies the first bytes of the data segment by segment; answers how many were copied (at most 14).
size_t copyLeadingBytes(const SharedBuffer&, LeadingBytes&);

// 00 00 02 00 with byte 4 or byte 5, taken as signed, above 0.
bool matchesCURSignature(const LeadingBytes&);
// 00 00 02 00 or 00 00 0A 00: true-colour TGA without identifier or colour map.
bool matchesTGASignature(const LeadingBytes&);

// A decoder chosen by the first 14 bytes of the data, or none for shorter data or an unknown format.
std::unique_ptr<ImageDecoder> createImageDecoderForData(const SharedBuffer&, AlphaOption, GammaAndColorProfileOption);

} // namespace quillorbit
