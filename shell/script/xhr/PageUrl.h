#pragma once

#include <string>
#include <string_view>

namespace Quillorbit {

// Resolves a script's URL against the page's address and percent-encodes what a request line cannot
// carry (blanks, controls, non-ASCII as UTF-8 bytes). A stand-in until the shared URL resolver, with
// its GBK step, takes this place; it does not remove "." and ".." segments.
std::string resolvePageUrl(std::string_view baseUrl, std::string_view url);

} // namespace Quillorbit
