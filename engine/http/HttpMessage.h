#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillorbit {

using HttpHeaderFields = std::vector<std::pair<std::string, std::string>>;

// The first field of that name (ASCII case-insensitive), or "" when there is none.
std::string headerFieldValue(const HttpHeaderFields&, std::string_view name);
bool equalsIgnoringAsciiCase(std::string_view, std::string_view);

struct HttpRequest {
    std::string method { "GET" };
    std::string url;
    HttpHeaderFields headerFields;
    std::string body;
    // 0: no time-out of the whole transfer.
    long timeoutMilliseconds { 0 };
};

struct HttpResponse {
    std::string url;
    int status { 0 };
    std::string statusText;
    HttpHeaderFields headerFields;
};

// Why a transfer ended without an answer.
enum class HttpErrorKind { Network, TimedOut, BadUrl };

struct HttpError {
    HttpErrorKind kind { HttpErrorKind::Network };
    std::string description;
};

} // namespace quillorbit
