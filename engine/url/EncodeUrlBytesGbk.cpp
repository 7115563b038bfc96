/*
 * Turns a URL's text, with its host names first put into ASCII form, into bytes. The text is split
 * into a leading part written as GBK and a remainder written in the document's URL encoding, and
 * both go into one output buffer in that order.
 */
#include "EncodeUrlBytesGbk.h"

#include "TextEncodingRegistry.h"
#include "UrlHostNames.h"
#include "UrlSyntax.h"

namespace quillorbit {

namespace {

bool isEncodedWhole(std::u16string_view url, std::u16string_view workingCopy, TextEncoding documentEncoding)
{
    return documentEncoding.isGbk()
        || !documentEncoding.isValid()
        || startsWithScheme(url, "mailto")
        || startsWithScheme(url, "data")
        || startsWithScheme(url, "javascript")
        || workingCopy.find_first_of(u"#?") == std::u16string_view::npos;
}

} // namespace

void encodeUrlBytesGbk(std::u16string_view url, TextEncoding documentEncoding, UrlByteBuffer& output)
{
    // A UTF-16, UTF-32 or UTF-7 document becomes UTF-8 here, before isEncodedWhole tests it.
    documentEncoding = documentEncoding.urlEncoding();

    UrlWorkingCopy workingCopy;
    copyWithAsciiHostNames(url, workingCopy);
    std::u16string_view copy(workingCopy.data(), workingCopy.size());

    // The split is searched in the working copy, which both appends read: "p?q" with a valid
    // non-GBK document splits at 1, so "p" is GBK and "?q" is not.
    size_t split = isEncodedWhole(url, copy, documentEncoding) ? copy.size() : copy.find_first_of(u"#?");

    output.clear();
    UrlTextEncoder::append(gbkEncoding(), copy.substr(0, split), output);
    UrlTextEncoder::append(documentEncoding, copy.substr(split), output);
    output.append('\0');
}

} // namespace quillorbit
