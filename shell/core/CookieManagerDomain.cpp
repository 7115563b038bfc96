/*
 * Adds or strips the leading dot to match hostOnly: ("example.com", false) gives ".example.com".
 */
#include "CookieManagerDomain.h"

namespace quillorbit {

std::string cookieManagerDomain(std::string_view domain, bool hostOnly)
{
    if (hostOnly && domain.starts_with('.'))
        domain.remove_prefix(1);
    else if (!hostOnly && !domain.starts_with('.'))
        return "." + std::string(domain);
    return std::string(domain);
}

} // namespace quillorbit
