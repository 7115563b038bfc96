/*
 * Splits a data: URL into media type, charset and body. It percent-decodes the text after the
 * comma and, when the header says base64, decodes that text with GLib.
 */
#include "DataUrl.h"

#include "HttpMessage.h"

#include <glib.h>

namespace quillorbit {

bool isDataUrl(std::string_view url)
{
    return url.size() >= 5 && equalsIgnoringAsciiCase(url.substr(0, 5), "data:");
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static std::string percentDecoded(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a "%" followed by two hex digits is decoded; "%4" or "%zz" stay as written.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            result.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else
            result.push_back(text[i]);
    }
    return result;
}

std::optional<DataUrlContent> decodeDataUrl(std::string_view url)
{
    if (!isDataUrl(url))
        return std::nullopt;
    url.remove_prefix(5);
    // A fragment is never part of the data.
    url = url.substr(0, url.find('#'));
    size_t comma = url.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    std::string_view header = url.substr(0, comma);
    std::string data = percentDecoded(url.substr(comma + 1));

    DataUrlContent content;
    bool base64 = false;
    size_t start = 0;
    bool first = true;
    // The first ";"-separated part is the media type; later parts set base64 or the charset, and
    // any other part is ignored.
    while (start <= header.size()) {
        size_t end = std::min(header.size(), header.find(';', start));
        std::string_view part = header.substr(start, end - start);
        if (first)
            content.mimeType = std::string(part);
        else if (equalsIgnoringAsciiCase(part, "base64"))
            base64 = true;
        else if (part.size() > 8 && equalsIgnoringAsciiCase(part.substr(0, 8), "charset="))
            content.charset = std::string(part.substr(8));
        first = false;
        start = end + 1;
    }
    // A URL such as ",hi" or ";base64,..." has no media type, so it gets text/plain and, unless a
    // charset was given, US-ASCII.
    if (content.mimeType.empty()) {
        content.mimeType = "text/plain";
        if (content.charset.empty())
            content.charset = "US-ASCII";
    }
    if (!base64) {
        content.body = std::move(data);
        return content;
    }
    std::string compact;
    // Whitespace is dropped before base64 decoding; any other character outside the base64
    // alphabet refuses the URL.
    for (char c : data) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.push_back(c);
    }
    if (compact.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos)
        return std::nullopt;
    gsize length = 0;
    guchar* decoded = g_base64_decode(compact.c_str(), &length);
    // g_base64_decode returns newly allocated memory, which is copied into the body and then
    // freed.
    content.body.assign(reinterpret_cast<char*>(decoded), length);
    g_free(decoded);
    return content;
}

} // namespace quillorbit
