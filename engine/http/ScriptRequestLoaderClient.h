#pragma once

#include "HttpMessage.h"

#include <string_view>

namespace quillorbit {

// What a script request (XMLHttpRequest) hears from its loader, on the main thread.
class ScriptRequestLoaderClient {
public:
    virtual ~ScriptRequestLoaderClient() = default;
    virtual void didReceiveResponse(const HttpResponse&) = 0;
    virtual void didReceiveData(std::string_view) = 0;
    virtual void didFinishLoading() = 0;
    virtual void didFail(const HttpError&) = 0;
    // The request, or its preflight, failed its access check; nothing was handed on.
    virtual void didFailAccessControlCheck(const std::string& errorText) = 0;
};

} // namespace quillorbit
