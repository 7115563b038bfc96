#pragma once

#include "ResolvedUrl.h"

#include <string_view>

namespace quillorbit {

// Resolves a URL string of a page against the page's base URL.
//
//   url               the string as the page gave it, in UTF-16. Leading and trailing controls and
//                     spaces are dropped, tabs and line breaks removed, and backslashes read as '/'
//                     (not in javascript: and data: URLs).
//   baseUrl           an absolute URL in ASCII, such as a ResolvedUrl's string(); may be empty when
//                     url is absolute.
//   documentEncoding  the name of the page's encoding, e.g. "UTF-8" or "GB2312"; empty means UTF-8,
//                     an unknown name means no encoding.
//
// A string with a character above U+007F is first turned into bytes by encodeUrlBytesGbk: its part
// before the first '?' or '#' as GBK, the rest in the page's encoding (with exceptions there). Bytes
// of 0x80 and above come out as "%XX" with upper-case hex, so "/中文?q=中" in a UTF-8 page of
// http://example.com/ gives "http://example.com/%D6%D0%CE%C4?q=%E4%B8%AD".
//
// The result is invalid (isValid() false, string() empty) for a relative string without a usable
// base, a special URL (http:, https:, ws:, wss:, ftp:) without a host, a host with characters
// outside ASCII or forbidden in host names, and a bad port. Safe on any thread.
ResolvedUrl resolveUrl(std::u16string_view url, std::string_view baseUrl, std::string_view documentEncoding);

// An absolute URL given in UTF-8, read as resolveUrl(utf8ToUtf16(url), "", "") reads it. What the network
// layers pass (a resolved URL's text: ASCII without tabs, line breaks or backslashes) is parsed as it is,
// without the way through UTF-16.
ResolvedUrl resolveAbsoluteUrl(std::string_view url);

} // namespace quillorbit
