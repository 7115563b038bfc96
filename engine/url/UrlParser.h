#pragma once

#include "ResolvedUrl.h"
#include "InlineBuffer.h"

#include <string_view>

namespace quillorbit {

// Room for a URL whose bytes (up to 512 of them) all need escaping.
using UrlTextBuffer = InlineBuffer<char, 3 * 512>;

// A parsed URL whose text lies in a buffer of its caller.
struct UrlView {
    std::string_view text;
    UrlComponents components;
};

// Parses the bytes of a URL string, absolute or relative to a base, into canonical ASCII text.
// Bytes of 0x80 and above, controls and the other bytes a part may not hold are written as '%' and
// two upper-case hexadecimal digits; escapes already there are kept.
class UrlParser {
public:
    // Writes the URL's text into output and its parts into components; false for an invalid URL
    // (a relative reference without a usable base, a bad host or port).
    static bool parse(std::string_view input, const UrlView* base, UrlTextBuffer& output, UrlComponents&);
};

} // namespace quillorbit
