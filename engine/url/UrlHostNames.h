#pragma once

#include "InlineBuffer.h"

#include <string_view>

namespace quillorbit {

// A URL string while it is encoded, with room for a usual URL before it goes to the heap.
using UrlWorkingCopy = InlineBuffer<char16_t, 512>;

// Longer host names are copied as they are, not converted.
constexpr size_t kMaximumConvertedHostNameLength = 2048;

// Replaces workingCopy with url, each host name put into ASCII form: in a mailto: URL the stretches
// after an '@' up to the next '>', ',' or '?' (outside quoted strings, and before the first '?'
// outside them); in any other URL that begins with a scheme and "://", the authority's host. A host
// name of at most kMaximumConvertedHostNameLength units with a character above U+007F goes through
// IDNA ToASCII (unassigned code points allowed); one that the conversion refuses is left out.
void copyWithAsciiHostNames(std::u16string_view url, UrlWorkingCopy& workingCopy);

} // namespace quillorbit
