#include "UrlResolver.h"

#include "EncodeUrlBytesGbk.h"
#include "InlineBuffer.h"
#include "TextConversion.h"
#include "TextEncodingRegistry.h"
#include "UrlHostNames.h"
#include "UrlParser.h"
#include "UrlSyntax.h"

#include <algorithm>
#include <cstring>

namespace quillorbit {

namespace {

bool isControlOrSpace(char16_t unit)
{
    return unit <= 0x20;
}

bool isTabOrLineBreak(char16_t unit)
{
    return unit == '\t' || unit == '\n' || unit == '\r';
}

// The URL string as the encoding step and the parser see it: without tabs and line breaks, and with
// backslashes as slashes unless it is a javascript: or data: URL.
std::u16string_view prepare(std::u16string_view url, UrlWorkingCopy& storage)
{
    bool keepsBackslashes = startsWithScheme(url, "javascript") || startsWithScheme(url, "data");
    bool changes = false;
    for (char16_t unit : url) {
        if (isTabOrLineBreak(unit) || (unit == '\\' && !keepsBackslashes)) {
            changes = true;
            break;
        }
    }
    if (!changes)
        return url;
    storage.clear();
    for (char16_t unit : url) {
        if (isTabOrLineBreak(unit))
            continue;
        storage.append(unit == '\\' && !keepsBackslashes ? u'/' : unit);
    }
    return std::u16string_view(storage.data(), storage.size());
}

bool isAllASCII(std::u16string_view text)
{
    for (char16_t unit : text) {
        if (unit > 0x7F)
            return false;
    }
    return true;
}

} // namespace

ResolvedUrl resolveUrl(std::u16string_view url, std::string_view baseUrl, std::string_view documentEncoding)
{
    TextEncoding encoding = documentEncoding.empty() ? utf8Encoding() : lookupTextEncoding(documentEncoding);

    UrlWorkingCopy prepared;
    std::u16string_view text = prepare(trimmed(url, isControlOrSpace), prepared);

    UrlByteBuffer bytes;
    std::string_view input;
    if (isAllASCII(text)) {
        bytes.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            bytes[i] = static_cast<char>(text[i]);
        input = std::string_view(bytes.data(), bytes.size());
    } else {
        encodeUrlBytesGbk(text, encoding, bytes);
        // The parser reads the bytes up to the first NUL.
        input = std::string_view(bytes.data(), strnlen(bytes.data(), bytes.size()));
    }

    UrlTextBuffer baseText;
    UrlView base;
    bool hasBase = !baseUrl.empty() && UrlParser::parse(baseUrl, nullptr, baseText, base.components);
    base.text = std::string_view(baseText.data(), baseText.size());

    UrlTextBuffer output;
    UrlComponents components;
    if (!UrlParser::parse(input, hasBase ? &base : nullptr, output, components))
        return ResolvedUrl();
    return ResolvedUrl(std::string(output.data(), output.size()), components);
}

ResolvedUrl resolveAbsoluteUrl(std::string_view url)
{
    std::string_view text = trimmed(url, isControlOrSpace);
    // Anything the preparation would change, and bytes that are not ASCII (encoded as the page's
    // encoding would have them), take the full way.
    bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || isTabOrLineBreak(c) || c == '\\';
    });
    if (!plain)
        return resolveUrl(utf8ToUtf16(url), { }, { });
    UrlTextBuffer output;
    UrlComponents components;
    if (!UrlParser::parse(text, nullptr, output, components))
        return ResolvedUrl();
    return ResolvedUrl(std::string(output.data(), output.size()), components);
}

} // namespace quillorbit
