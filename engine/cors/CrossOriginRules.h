#pragma once

#include "AsciiText.h"
#include "CrossOriginAccessCheck.h"

namespace quillorbit {

// "scheme://host[:port]" with the default port left out; "null" for a URL without a host.
std::string originOfUrl(std::string_view url);

// GET, HEAD or POST with only the fields a simple request may carry: no preflight.
bool isSimpleCrossOriginRequest(std::string_view method, const HttpHeaderFields& requestHeaderFields);
bool isSimpleCrossOriginMethod(std::string_view method);
bool isSimpleCrossOriginHeaderField(std::string_view name, std::string_view value);

} // namespace quillorbit
