#include "CookieText.h"

namespace quillorbit {

std::u16string latin1ToUtf16(std::string_view bytes)
{
    std::u16string result;
    result.reserve(bytes.size());
    for (unsigned char byte : bytes)
        result.push_back(byte);
    return result;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::u16string_view text, std::u16string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace quillorbit
