#pragma once

#include "AsciiText.h"
#include "HttpHeaderFields.h"

#include <string>

namespace quillorbit {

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
