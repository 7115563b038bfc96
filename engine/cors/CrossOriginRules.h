#pragma once

#include "CrossOriginAccessCheck.h"

namespace quillorbit {

std::string crossOriginHeaderValue(const CrossOriginHeaderFields&, std::string_view name);

// "scheme://host[:port]" with the default port left out; "null" for a URL without a host.
std::string originOfUrl(std::string_view url);

// GET, HEAD or POST with only the fields a simple request may carry: no preflight.
bool isSimpleCrossOriginRequest(std::string_view method, const CrossOriginHeaderFields& requestHeaderFields);
bool isSimpleCrossOriginMethod(std::string_view method);
bool isSimpleCrossOriginHeaderField(std::string_view name, std::string_view value);

std::string asciiLowercased(std::string_view);
// Without the blanks and tabs around it, as header values are compared.
std::string_view trimmed(std::string_view);

} // namespace quillorbit
