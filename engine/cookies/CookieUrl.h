#pragma once

#include "CookieText.h"

#include <string>
#include <string_view>

namespace quillorbit {

// What the cookie code needs of a URL. The host is lower-cased ASCII as a URL parser gives it, empty for
// a URL without one; the path has no query or fragment and is absent only for an empty URL.
struct CookieUrlParts {
    std::string scheme;
    std::u16string host;
    CookieText path;
};

// A small local parser (scheme, authority, path) until the shared URL resolver can take its place.
CookieUrlParts parseCookieUrl(std::string_view url);

// https: and wss: count as secure connections for Secure cookies.
bool isSecureScheme(std::string_view scheme);

} // namespace quillorbit
