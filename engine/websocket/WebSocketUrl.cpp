#include "WebSocketUrl.h"

#include <algorithm>
#include <cctype>

namespace quillorbit {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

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
    WebSocketUrl url;
    url.original = std::string(text);
    std::string_view rest;
    if (startsWithIgnoringCase(text, "ws://")) {
        rest = text.substr(5);
    } else if (startsWithIgnoringCase(text, "wss://")) {
        url.secure = true;
        rest = text.substr(6);
    } else
        return std::nullopt;
    if (rest.find('#') != std::string_view::npos)
        return std::nullopt;

    size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view resource = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos)
        authority = authority.substr(authority.rfind('@') + 1);

    std::string_view hostPart = authority;
    std::string_view portPart;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        hostPart = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            hasPort = true;
            portPart = after.substr(1);
        }
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        hostPart = authority.substr(0, colon);
        portPart = authority.substr(colon + 1);
        hasPort = true;
    }
    if (hostPart.empty())
        return std::nullopt;
    if (hasPort && !portPart.empty()) {
        unsigned value = 0;
        for (char c : portPart) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            value = value * 10 + (c - '0');
            if (value > 65535)
                return std::nullopt;
        }
        url.port = static_cast<uint16_t>(value);
    }
    url.host = percentDecode(hostPart);
    std::transform(url.host.begin(), url.host.end(), url.host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (resource.empty() || resource.front() == '?')
        url.resource = "/" + std::string(resource);
    else
        url.resource = std::string(resource);
    return url;
}

} // namespace quillorbit
