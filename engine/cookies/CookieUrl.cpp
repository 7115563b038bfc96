#include "CookieUrl.h"

#include "AsciiText.h"

#include <algorithm>

namespace quillorbit {

static bool isSchemeCharacter(char c, bool first)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

CookieUrlParts parseCookieUrl(std::string_view url)
{
    CookieUrlParts parts;
    if (url.empty())
        return parts;

    std::string_view rest = url;
    size_t colon = rest.find(':');
    bool hasScheme = colon != std::string_view::npos && colon > 0;
    for (size_t i = 0; hasScheme && i < colon; ++i)
        hasScheme = isSchemeCharacter(rest[i], !i);
    if (hasScheme) {
        for (char c : rest.substr(0, colon))
            parts.scheme.push_back(toAsciiLower(c));
        rest.remove_prefix(colon + 1);
    }

    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t authorityEnd = std::min(rest.size(), rest.find('/'));
        std::string_view authority = rest.substr(0, authorityEnd);
        rest.remove_prefix(authorityEnd);
        if (size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        size_t hostEnd = authority.size();
        if (!authority.empty() && authority[0] == '[')
            hostEnd = std::min(authority.size(), authority.find(']') + 1);
        else if (size_t portColon = authority.rfind(':'); portColon != std::string_view::npos)
            hostEnd = portColon;
        std::string host;
        for (char c : authority.substr(0, hostEnd))
            host.push_back(toAsciiLower(c));
        parts.host = utf8ToUtf16(host);
        parts.path = rest.empty() ? u"/" : utf8ToUtf16(rest);
        return parts;
    }
    parts.path = utf8ToUtf16(rest);
    return parts;
}

bool isSecureScheme(std::string_view scheme)
{
    return scheme == "https" || scheme == "wss";
}

} // namespace quillorbit
