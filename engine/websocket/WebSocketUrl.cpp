#include "WebSocketUrl.h"

#include "UrlResolver.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace quillorbit {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                result += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

} // namespace

uint16_t WebSocketUrl::effectivePort() const
{
    if (port)
        return port;
    return secure ? 443 : 80;
}

std::string WebSocketUrl::hostHeader() const
{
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
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    url.host = percentDecode(host);
    url.port = resolved.port().value_or(0);
    std::string_view resource = resolved.pathAndQuery();
    url.resource = resource.empty() || resource.front() != '/' ? "/" + std::string(resource) : std::string(resource);
    return url;
}

} // namespace quillorbit
