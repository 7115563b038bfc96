/*
 * Finds a header value by linear scan in arrival order, so the earliest case-insensitive match
 * wins.
 */
#include "HttpHeaderFields.h"

#include "AsciiText.h"

namespace quillorbit {

std::string headerFieldValue(const HttpHeaderFields& fields, std::string_view name)
{
    for (auto& [fieldName, value] : fields) {
        if (equalsIgnoringAsciiCase(fieldName, name))
            return value;
    }
    return { };
}

} // namespace quillorbit
