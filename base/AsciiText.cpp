/*
 * Copies the text, lowering each ASCII capital and leaving every other byte alone.
 */
#include "AsciiText.h"

namespace quillorbit {

std::string asciiLowercased(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = toAsciiLower(c);
    return result;
}

} // namespace quillorbit
