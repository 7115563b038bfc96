#pragma once

#include "AsciiText.h"

#include <cstddef>
#include <string_view>

namespace quillorbit {

// Character classes of URL syntax, for UTF-16 units and for bytes alike.

template<typename Char>
constexpr bool isASCIIAlpha(Char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template<typename Char>
constexpr bool isASCIIDigit(Char c)
{
    return c >= '0' && c <= '9';
}

template<typename Char>
constexpr bool isSchemeFirstCharacter(Char c)
{
    return isASCIIAlpha(c);
}

template<typename Char>
constexpr bool isSchemeCharacter(Char c)
{
    return isASCIIAlpha(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.';
}

// Whether text begins with scheme (lower-case ASCII) directly followed by ':', ignoring ASCII case.
template<typename Char>
constexpr bool startsWithScheme(std::basic_string_view<Char> text, std::string_view scheme)
{
    if (text.size() <= scheme.size() || text[scheme.size()] != ':')
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (toAsciiLower(text[i]) != static_cast<Char>(scheme[i]))
            return false;
    }
    return true;
}

} // namespace quillorbit
