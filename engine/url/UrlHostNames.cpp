#include "UrlHostNames.h"

#include "UrlSyntax.h"

#include <unicode/uidna.h>

namespace quillorbit {

namespace {

constexpr size_t s_notFound = std::u16string_view::npos;

bool isAllASCII(std::u16string_view text)
{
    for (char16_t unit : text) {
        if (unit > 0x7F)
            return false;
    }
    return true;
}

void appendHostName(std::u16string_view host, UrlWorkingCopy& workingCopy)
{
    if (host.size() > kMaximumConvertedHostNameLength || isAllASCII(host)) {
        workingCopy.append(host.data(), host.size());
        return;
    }
    UChar converted[kMaximumConvertedHostNameLength];
    UErrorCode error = U_ZERO_ERROR;
    // IDNA2003 is the conversion that can allow unassigned code points; UTS #46 cannot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    int32_t length = uidna_IDNToASCII(host.data(), static_cast<int32_t>(host.size()), converted,
        static_cast<int32_t>(kMaximumConvertedHostNameLength), UIDNA_ALLOW_UNASSIGNED, nullptr, &error);
#pragma GCC diagnostic pop
    // A refused host name, or one whose ASCII form does not fit, is left out.
    if (error != U_ZERO_ERROR)
        return;
    workingCopy.append(converted, static_cast<size_t>(length));
}

size_t findFirstOf(std::u16string_view text, size_t from, std::u16string_view characters)
{
    return from >= text.size() ? s_notFound : text.find_first_of(characters, from);
}

// Calls hostFound(start, end) for each host name of a mailto: URL, in order.
template<typename Function>
void forEachMailtoHostName(std::u16string_view url, Function hostFound)
{
    size_t position = 0;
    while (true) {
        size_t found = findFirstOf(url, position, u"\"@?");
        if (found == s_notFound || url[found] == '?')
            return;
        position = found + 1;
        if (url[found] == '@') {
            size_t end = findFirstOf(url, position, u">,?");
            hostFound(position, end == s_notFound ? url.size() : end);
            if (end == s_notFound)
                return;
            position = end;
            continue;
        }
        // A quoted string, with backslash escapes, runs to the next unescaped quote.
        while (true) {
            size_t stop = findFirstOf(url, position, u"\"\\");
            if (stop == s_notFound)
                return;
            position = stop + 1;
            if (url[stop] == '"')
                break;
            if (position == url.size())
                return;
            ++position;
        }
    }
}

// The host of a URL that begins with a scheme and "://": from the authority's start, or from just
// after its first '@' when that comes before the first ':', '/', '?' or '#', up to that character.
bool findHierarchicalHostName(std::u16string_view url, size_t& start, size_t& end)
{
    size_t colon = url.find(u':');
    if (colon == s_notFound || !colon || colon + 2 >= url.size() || url[colon + 1] != '/' || url[colon + 2] != '/')
        return false;
    if (!isSchemeFirstCharacter(url[0]))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        if (!isSchemeCharacter(url[i]))
            return false;
    }
    size_t authorityStart = colon + 3;
    end = findFirstOf(url, authorityStart, u":/?#");
    if (end == s_notFound)
        end = url.size();
    size_t at = findFirstOf(url, authorityStart, u"@");
    start = at != s_notFound && at < end ? at + 1 : authorityStart;
    return true;
}

} // namespace

void copyWithAsciiHostNames(std::u16string_view url, UrlWorkingCopy& workingCopy)
{
    workingCopy.clear();
    size_t copied = 0;
    auto replaceHost = [&](size_t start, size_t end) {
        workingCopy.append(url.data() + copied, start - copied);
        appendHostName(url.substr(start, end - start), workingCopy);
        copied = end;
    };
    if (startsWithScheme(url, "mailto"))
        forEachMailtoHostName(url, replaceHost);
    else {
        size_t start;
        size_t end;
        if (findHierarchicalHostName(url, start, end))
            replaceHost(start, end);
    }
    workingCopy.append(url.data() + copied, url.size() - copied);
}

} // namespace quillorbit
