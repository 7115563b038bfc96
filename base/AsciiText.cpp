#include "AsciiText.h"

namespace quillorbit {

std::string asciiLowercased(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = toAsciiLower(c);
    return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (toAsciiLower(a[i]) != toAsciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace quillorbit
