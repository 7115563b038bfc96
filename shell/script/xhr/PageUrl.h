#pragma once

#include <string>
#include <string_view>

namespace quillorbit {

// Resolves a script's URL (UTF-8) against the page's address with the engine's URL resolver: non-ASCII
// characters before the query or fragment are sent as GBK, the rest as UTF-8. Empty for an invalid URL.
std::string resolvePageUrl(std::string_view baseUrl, std::string_view url);

} // namespace quillorbit
