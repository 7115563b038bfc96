#pragma once

#include "HttpHeaderFields.h"

#include <string>
#include <string_view>

namespace quillorbit {

enum class StoredCredentials { DoNotAllow, Allow };

// Which rule a requesting page gets. The built-in pages, loaded from text with no origin of the
// service's, read every answer; any other page keeps the standard allowed-origin and credentials test.
enum class CrossOriginCheckPolicy { PassEveryAnswer, Standard };

// Whether the answer admits the requesting origin. Asked by the script-request loader for a preflight
// answer and for the answer to a request that is not same-origin; errorText tells why when it refuses.
bool crossOriginAccessCheck(const HttpHeaderFields& answerHeaderFields, StoredCredentials, std::string_view requestingOrigin,
    std::string& errorText, CrossOriginCheckPolicy);

} // namespace quillorbit
