/*
 * Compares ASCII text without regard to case and looks up header fields by name.
 */
#include "HttpMessage.h"

namespace quillorbit {

static char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

std::string headerFieldValue(const HttpHeaderFields& fields, std::string_view name)
{
    // The first matching field wins; an absent field and an empty value both give an empty string.
    for (auto& [fieldName, value] : fields) {
        if (equalsIgnoringAsciiCase(fieldName, name))
            return value;
    }
    return { };
}

} // namespace quillorbit
