#pragma once

#include "InlineBuffer.h"
#include "TextEncoding.h"

#include <string_view>

namespace quillorbit {

// The byte form of a URL string: its bytes, ended by a NUL byte once complete.
using UrlByteBuffer = InlineBuffer<char, 512>;

// Writes text into URL bytes in a given encoding. A character the encoding cannot hold, and an
// unpaired surrogate, is written as the percent-escaped character reference "%26%23", the code
// point in decimal, "%3B". ICU converters are opened once per thread, at their first use there.
class UrlTextEncoder {
public:
    // Appends the bytes of text to output. An invalid encoding can hold ASCII only.
    static void append(TextEncoding, std::u16string_view text, UrlByteBuffer& output);

    static void appendCharacterReference(char32_t codePoint, UrlByteBuffer& output);
};

} // namespace quillorbit
