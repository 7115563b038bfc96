#pragma once

#include <string>
#include <string_view>

namespace quillorbit {

// The charset parameter of a Content-Type value, "" when it has none.
std::string charsetOfContentType(std::string_view contentType);

// An answer's body as the UTF-8 text a script gets: decoded from its charset (UTF-8 when it names
// none or one that cannot be converted), malformed sequences replaced.
std::string responseTextFromBody(std::string_view body, std::string_view charset);

} // namespace quillorbit
