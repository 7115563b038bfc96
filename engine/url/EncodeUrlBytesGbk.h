#pragma once

#include "TextEncoding.h"
#include "UrlTextEncoder.h"

#include <string_view>

namespace quillorbit {

// Turns a URL string that holds a character above U+007F into the bytes its URL is parsed from,
// replacing what output held. Host names go into ASCII form first. The part before the first '#'
// or '?' is written as GBK, and the part from there on in the document's encoding, unless the
// document is GBK, its encoding is invalid, the string is a mailto:, data: or javascript: URL, or
// it has neither '#' nor '?': then all of it is GBK. Characters an encoding lacks are written as
// "%26%23<decimal code point>%3B". The output ends with a NUL byte; bytes of 0x80 and above are
// left for the URL parser to percent-escape.
void encodeUrlBytesGbk(std::u16string_view url, TextEncoding documentEncoding, UrlByteBuffer& output);

} // namespace quillorbit
