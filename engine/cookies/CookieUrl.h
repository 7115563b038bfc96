#pragma once

#include "CookieText.h"

#include <string>
#include <string_view>

namespace quillorbit {

// What the cookie code needs of a URL, as the resolver reads it. The host is lower-cased ASCII, empty for
// a URL without one; the path has no query or fragment and is absent for an empty, relative or invalid URL.
struct CookieUrlParts {
    std::string scheme;
    std::u16string host;
    CookieText path;
};

CookieUrlParts parseCookieUrl(std::string_view url);

// https: and wss: count as secure connections for Secure cookies.
bool isSecureScheme(std::string_view scheme);

} // namespace quillorbit
