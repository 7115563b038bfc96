#pragma once

#include <string>
#include <string_view>

namespace quillorbit {

// The domain under which the program's cookie manager keeps a cookie of the built-in pages' store: a
// cookie for the host alone has a domain without the leading dot, one for its sub-domains has it.
std::string cookieManagerDomain(std::string_view domain, bool hostOnly);

} // namespace quillorbit
