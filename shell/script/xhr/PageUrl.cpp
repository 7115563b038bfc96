#include "PageUrl.h"

#include <algorithm>

namespace Quillorbit {

static size_t schemeLength(std::string_view url)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || !colon)
        return 0;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (!i || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return 0;
    }
    return colon;
}

static std::string percentEncoded(std::string_view url)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
            result.push_back('%');
            result.push_back(hex[c >> 4]);
            result.push_back(hex[c & 0xF]);
        } else
            result.push_back(static_cast<char>(c));
    }
    return result;
}

std::string resolvePageUrl(std::string_view baseUrl, std::string_view url)
{
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t' || url.front() == '\n' || url.front() == '\r'))
        url.remove_prefix(1);
    while (!url.empty() && (url.back() == ' ' || url.back() == '\t' || url.back() == '\n' || url.back() == '\r'))
        url.remove_suffix(1);
    if (schemeLength(url))
        return percentEncoded(url);

    size_t baseScheme = schemeLength(baseUrl);
    if (!baseScheme)
        return percentEncoded(url);
    if (url.substr(0, 2) == "//")
        return percentEncoded(std::string(baseUrl.substr(0, baseScheme + 1)) + std::string(url));

    std::string_view base = baseUrl.substr(0, std::min(baseUrl.find('#'), baseUrl.size()));
    if (!url.empty() && url.front() == '#')
        return percentEncoded(std::string(base) + std::string(url));
    base = base.substr(0, std::min(base.find('?'), base.size()));
    if (url.empty() || url.front() == '?')
        return percentEncoded(std::string(base) + std::string(url));

    size_t pathStart = baseScheme + 1;
    if (base.substr(pathStart, 2) == "//")
        pathStart = std::min(base.size(), base.find('/', pathStart + 2));
    if (url.front() == '/')
        return percentEncoded(std::string(base.substr(0, pathStart)) + std::string(url));
    std::string_view path = base.substr(pathStart);
    size_t lastSlash = path.rfind('/');
    std::string directory = std::string(base.substr(0, pathStart)) + (lastSlash == std::string_view::npos ? "/" : std::string(path.substr(0, lastSlash + 1)));
    return percentEncoded(directory + std::string(url));
}

} // namespace Quillorbit
