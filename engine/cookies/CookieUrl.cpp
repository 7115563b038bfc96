#include "CookieUrl.h"

#include "UrlResolver.h"

namespace quillorbit {

CookieUrlParts parseCookieUrl(std::string_view url)
{
    CookieUrlParts parts;
    ResolvedUrl resolved = resolveAbsoluteUrl(url);
    // An empty or relative URL, or one the resolver refuses, has no scheme, host or path.
    if (!resolved.isValid())
        return parts;
    parts.scheme = resolved.scheme();
    parts.host = latin1ToUtf16(resolved.host());
    std::string_view path = resolved.path();
    parts.path = path.empty() && resolved.hasAuthority() ? u"/" : latin1ToUtf16(path);
    return parts;
}

bool isSecureScheme(std::string_view scheme)
{
    return scheme == "https" || scheme == "wss";
}

} // namespace quillorbit
