/*
 * Turns a ws: or wss: URL string into a WebSocketUrl and derives from it the values a connection
 * needs. parseWebSocketUrl converts the text to UTF-16, runs it through the shared URL resolver
 * and keeps only the scheme, host, port and resource. effectivePort, hostHeader and httpUrl then
 * read those fields, and all three fall back to the scheme's default port.
 */
#include "WebSocketUrl.h"

#include "UrlResolver.h"

#include <glib.h>

namespace quillorbit {

uint16_t WebSocketUrl::effectivePort() const
{
    if (port)
        return port;
    return secure ? 443 : 80;
}

std::string WebSocketUrl::hostHeader() const
{
    // An IPv6 host gets its brackets back and a written default port is dropped: host "::1" with
    // port 8080 on ws gives "[::1]:8080", and port 443 on wss gives "[::1]".
    std::string result = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port && port != (secure ? 443 : 80))
        result += ":" + std::to_string(port);
    return result;
}

std::string WebSocketUrl::httpUrl() const
{
    return std::string(secure ? "https://" : "http://") + hostHeader() + resource;
}

std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view text)
{
    // Resolved as every URL string of the pages is (non-ASCII before the query as GBK), then taken apart.
    glong units = 0;
    gunichar2* wide = g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &units, nullptr);
    // Text that is not valid UTF-8 fails the conversion and yields no URL.
    if (!wide)
        return std::nullopt;
    ResolvedUrl resolved = resolveUrl(std::u16string_view(reinterpret_cast<const char16_t*>(wide), units), "", "UTF-8");
    g_free(wide);
    if (!resolved.isValid() || resolved.hasFragment() || resolved.host().empty())
        return std::nullopt;

    WebSocketUrl url;
    url.original = std::string(text);
    if (resolved.scheme() == "wss")
        url.secure = true;
    else if (resolved.scheme() != "ws")
        return std::nullopt;
    std::string_view host = resolved.host();
    // The resolver's host keeps an IPv6 address's brackets; they are stripped here and added back
    // only by hostHeader.
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    url.host = std::string(host);
    url.port = resolved.port().value_or(0);
    std::string_view resource = resolved.pathAndQuery();
    // An empty resource becomes "/", so a URL with no path still gives a request target.
    url.resource = resource.empty() || resource.front() != '/' ? "/" + std::string(resource) : std::string(resource);
    return url;
}

} // namespace quillorbit
