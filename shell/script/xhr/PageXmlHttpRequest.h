#pragma once

#include "DocumentScope.h"

#include <memory>
#include <string>

typedef struct _JSCContext JSCContext;

namespace quillorbit {

class HttpTransferPump;

struct PageXmlHttpRequestOptions {
    // The page's address: relative URLs resolve against it, and its origin is the requesting origin
    // ("null" for a page loaded from text or from a file: address).
    std::string baseUrl;
    // Null: the process's pump on the default main context.
    HttpTransferPump* pump { nullptr };
    // The time-out of a request whose script set none, so that a server that never answers ends the
    // request with an error instead of leaving the page waiting.
    long defaultTimeoutMilliseconds { 60000 };
};

// Puts XMLHttpRequest, on the engine's HTTP layer, into the context's global object. For the built-in
// pages only: their cross-origin answers pass the access check whatever fields the server sends. The
// requests end, without a call into the page, with the document scope, when one is given.
void installPageXmlHttpRequest(JSCContext*, const PageXmlHttpRequestOptions& = { }, std::weak_ptr<DocumentScope> = { });

} // namespace quillorbit
