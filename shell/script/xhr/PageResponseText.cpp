/*
 * Reads the charset out of a Content-Type value and uses it to turn a response body into UTF-8
 * text.
 */
#include "PageResponseText.h"

#include "AsciiText.h"
#include "GObjectPtr.h"

#include <glib.h>

#include <memory>

namespace quillorbit {

std::string charsetOfContentType(std::string_view contentType)
{
    std::string lower = asciiLowercased(contentType);
    // The search runs on a lowercased copy of the same length, so the offset also fits the
    // original. For example, text/html; Charset="GBK" finds the match at 11, takes "GBK" with its
    // quotes from offset 19, and trims them to GBK.
    size_t at = lower.find("charset=");
    if (at == std::string::npos)
        return { };
    std::string_view value = contentType.substr(at + 8);
    value = value.substr(0, value.find(';'));
    return std::string(trimmed(value, [](char c) { return c == ' ' || c == '"' || c == '\''; }));
}

std::string responseTextFromBody(std::string_view body, std::string_view charset)
{
    std::string name = asciiLowercased(charset);
    // Names of UTF-8 or US-ASCII skip conversion. A failed conversion, as for an unknown charset
    // or malformed input, falls through to the UTF-8 repair below.
    if (!name.empty() && name != "utf-8" && name != "utf8" && name != "us-ascii") {
        gsize written = 0;
        GCharPtr converted(
            g_convert_with_fallback(body.data(), body.size(), "UTF-8", std::string(charset).c_str(), "\xEF\xBF\xBD", nullptr, &written, nullptr));
        if (converted)
            return std::string(converted.get(), written);
    }
    // g_utf8_make_valid replaces invalid sequences, so the text handed back is always UTF-8.
    GCharPtr valid(g_utf8_make_valid(body.data(), body.size()));
    return valid.get();
}

} // namespace quillorbit
