/*
 * Converts between the HTTP library's byte strings and the engine's UTF-16 cookie text, and
 * provides the control-character check and the prefix and suffix tests that the cookie code uses.
 */
#include "CookieText.h"

#include <type_traits>

namespace quillorbit {

std::u16string latin1ToUtf16(std::string_view bytes)
{
    std::u16string result;
    result.reserve(bytes.size());
    for (unsigned char byte : bytes)
        result.push_back(byte);
    return result;
}

std::string cookieTextBytes(std::u16string_view text)
{
    for (char16_t unit : text) {
        if (unit > 0xff)
            return utf16ToUtf8(text);
    }
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t unit : text)
        bytes.push_back(static_cast<char>(unit));
    return bytes;
}

template<typename Text> static bool holdsControlCharacterIn(Text text)
{
    for (auto unit : text) {
        // The cast to unsigned makes a char byte above 0x7f, which is negative where char is
        // signed, compare as 0x80 to 0xff rather than as a value below 0x20.
        auto value = static_cast<std::make_unsigned_t<decltype(unit)>>(unit);
        if (value < 0x20 || value == 0x7f)
            return true;
    }
    return false;
}

bool holdsControlCharacter(std::u16string_view text)
{
    return holdsControlCharacterIn(text);
}

bool holdsControlCharacter(std::string_view text)
{
    return holdsControlCharacterIn(text);
}

bool startsWith(std::u16string_view text, std::u16string_view prefix)
{
    // The size is checked first so compare never runs past a shorter text; an empty prefix or
    // suffix always matches.
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::u16string_view text, std::u16string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace quillorbit
