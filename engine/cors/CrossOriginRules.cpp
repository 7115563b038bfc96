/*
 * Classifies the methods and header fields a cross-origin request may use without a preflight, and
 * builds an origin string from a URL.
 */
#include "CrossOriginRules.h"

#include "UrlResolver.h"

#include <algorithm>

namespace quillorbit {

bool isSimpleCrossOriginMethod(std::string_view method)
{
    // The match is case-sensitive, so "get" is not simple.
    return method == "GET" || method == "HEAD" || method == "POST";
}

bool isSimpleCrossOriginHeaderField(std::string_view name, std::string_view value)
{
    std::string lowerName = asciiLowercased(name);
    if (lowerName == "accept" || lowerName == "accept-language" || lowerName == "content-language" || lowerName == "origin" || lowerName == "referer")
        return true;
    if (lowerName != "content-type")
        return false;
    // Only the media type before any ";" counts, so "Text/Plain; charset=utf-8" gives "text/plain"
    // and is simple.
    std::string mediaType = asciiLowercased(trimmedSpacesAndTabs(value.substr(0, value.find(';'))));
    return mediaType == "application/x-www-form-urlencoded" || mediaType == "multipart/form-data" || mediaType == "text/plain";
}

std::string originOfUrl(std::string_view url)
{
    // The resolver gives the scheme and host in lower case, and no port where it is the scheme's default.
    ResolvedUrl resolved = resolveAbsoluteUrl(url);
    // Anything but a valid http or https URL with a host gives "null".
    if (!resolved.isValid() || resolved.host().empty() || (resolved.scheme() != "http" && resolved.scheme() != "https"))
        return "null";
    std::string origin = std::string(resolved.scheme()) + "://" + std::string(resolved.host());
    if (auto port = resolved.port())
        origin += ":" + std::to_string(*port);
    return origin;
}

bool isSimpleCrossOriginRequest(std::string_view method, const HttpHeaderFields& requestHeaderFields)
{
    // A request with no header fields is simple whenever its method is.
    return isSimpleCrossOriginMethod(method)
        && std::all_of(requestHeaderFields.begin(), requestHeaderFields.end(), [](auto& field) { return isSimpleCrossOriginHeaderField(field.first, field.second); });
}

} // namespace quillorbit
