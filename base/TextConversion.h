#pragma once

#include <string>
#include <string_view>

namespace quillorbit {

// UTF-8 to UTF-16; invalid sequences become U+FFFD, one for each byte that does not fit. A leading
// byte-order mark is kept.
std::u16string utf8ToUtf16(std::string_view);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view);

} // namespace quillorbit
