#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillorbit {

// The header fields of a request or an answer, name and value, in the order they came.
using HttpHeaderFields = std::vector<std::pair<std::string, std::string>>;

// The first field of that name (ASCII case-insensitive), or "" when there is none.
std::string headerFieldValue(const HttpHeaderFields&, std::string_view name);

} // namespace quillorbit
