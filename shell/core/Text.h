#pragma once

#include "TextConversion.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace quillorbit {

// Texts for message boxes and setting names and values written are cut to this many characters.
constexpr size_t kShortTextLimit = 254;
// A URL handed to the system browser is cut to this many characters.
constexpr size_t kBrowserUrlLimit = 4095;
// Paths and the display page's address hold at most this many characters.
constexpr size_t kPathLimit = 259;

// The first `limit` UTF-16 units of a text.
inline std::u16string_view cutText(std::u16string_view text, size_t limit)
{
    return text.substr(0, std::min(text.size(), limit));
}

} // namespace quillorbit
