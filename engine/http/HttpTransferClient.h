#pragma once

#include "HttpMessage.h"

#include <string_view>

namespace quillorbit {

class HttpTransfer;

// What a transfer tells its requester, on the main thread. A cancelled transfer tells nothing more.
class HttpTransferClient {
public:
    virtual ~HttpTransferClient() = default;
    // Once, for the answer that is not a redirect; the jar imports the store right after this returns.
    virtual void didReceiveResponse(HttpTransfer&, const HttpResponse&) = 0;
    virtual void didReceiveData(HttpTransfer&, std::string_view) = 0;
    virtual void didFinish(HttpTransfer&) = 0;
    virtual void didFail(HttpTransfer&, const HttpError&) = 0;
};

} // namespace quillorbit
