#include "CrossOriginRules.h"


#include <algorithm>

namespace quillorbit {

bool isSimpleCrossOriginMethod(std::string_view method)
{
    return method == "GET" || method == "HEAD" || method == "POST";
}

bool isSimpleCrossOriginHeaderField(std::string_view name, std::string_view value)
{
    std::string lowerName = asciiLowercased(name);
    if (lowerName == "accept" || lowerName == "accept-language" || lowerName == "content-language" || lowerName == "origin" || lowerName == "referer")
        return true;
    if (lowerName != "content-type")
        return false;
    std::string mediaType = asciiLowercased(trimmedSpacesAndTabs(value.substr(0, value.find(';'))));
    return mediaType == "application/x-www-form-urlencoded" || mediaType == "multipart/form-data" || mediaType == "text/plain";
}

std::string originOfUrl(std::string_view url)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//")
        return "null";
    std::string scheme = asciiLowercased(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 3);
    std::string_view authority = rest.substr(0, std::min(rest.size(), rest.find_first_of("/?#")));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    size_t hostEnd = !authority.empty() && authority[0] == '[' ? authority.find(']') + 1 : authority.rfind(':');
    if (hostEnd != std::string_view::npos && hostEnd < authority.size() && authority[hostEnd] == ':') {
        host = authority.substr(0, hostEnd);
        port = authority.substr(hostEnd + 1);
    }
    if (host.empty() || (scheme != "http" && scheme != "https"))
        return "null";
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
        port = { };
    return scheme + "://" + asciiLowercased(host) + (port.empty() ? "" : ":" + std::string(port));
}

bool isSimpleCrossOriginRequest(std::string_view method, const HttpHeaderFields& requestHeaderFields)
{
    return isSimpleCrossOriginMethod(method)
        && std::all_of(requestHeaderFields.begin(), requestHeaderFields.end(), [](auto& field) { return isSimpleCrossOriginHeaderField(field.first, field.second); });
}

} // namespace quillorbit
