#pragma once

#include <string>
#include <string_view>

namespace quillorbit {

// ASCII letter case and blanks, as protocols and URL syntax treat them: bytes and UTF-16 units above
// 0x7F are never letters or blanks, whatever the locale.

template<typename Char>
constexpr Char toAsciiLower(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// The text with A-Z as a-z.
std::string asciiLowercased(std::string_view);

// Inline: the URL parser asks it of every path segment.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (toAsciiLower(a[i]) != toAsciiLower(b[i]))
            return false;
    }
    return true;
}

constexpr bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// Without the leading and trailing characters (bytes or UTF-16 units) for which isTrimmed holds.
template<typename Char, typename Predicate>
constexpr std::basic_string_view<Char> trimmed(std::basic_string_view<Char> text, Predicate isTrimmed)
{
    while (!text.empty() && isTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

// Without the blanks and tabs around it, as header values and cookie attributes are read.
constexpr std::string_view trimmedSpacesAndTabs(std::string_view text)
{
    return trimmed(text, isSpaceOrTab);
}

} // namespace quillorbit
