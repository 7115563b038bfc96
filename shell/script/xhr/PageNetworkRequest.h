#pragma once

#include "ScriptRequestLoader.h"
#include "ScriptRequestLoaderClient.h"
#include "ScriptValue.h"

#include <functional>
#include <initializer_list>
#include <memory>

typedef struct _JSCValue JSCValue;

namespace quillorbit {

// One XMLHttpRequest's send: its loader, the script handler that hears each step, and the body so far.
// Made with std::make_shared: each step keeps the request alive until the script's handler has returned,
// since a message box in the handler runs the main loop, where its owner may let it go.
class PageNetworkRequest final : public ScriptRequestLoaderClient, public std::enable_shared_from_this<PageNetworkRequest> {
public:
    using EndCallback = std::function<void(PageNetworkRequest&)>;
    PageNetworkRequest(HttpTransferPump&, CrossOriginPreflightCache&, ScriptRequestOptions, JSCValue* handler, EndCallback);
    ~PageNetworkRequest();

    void start(HttpRequest);
    void abort();

private:
    void didReceiveResponse(const HttpResponse&) override;
    void didReceiveData(std::string_view) override;
    void didFinishLoading() override;
    void didFail(const HttpError&) override;
    void didFailAccessControlCheck(const std::string& errorText) override;

    // Calls the handler, unless the request has ended, with the kind and the arguments, which stay the
    // caller's.
    void callHandler(const char* kind, std::initializer_list<JSCValue*> arguments = { });
    void end();

    JSCValuePtr m_handler; // released once the request has ended
    ScriptRequestLoader m_loader;
    EndCallback m_endCallback;
    std::string m_body;
    std::string m_charset;
    bool m_receivedData { false };
    bool m_ended { false };
};

} // namespace quillorbit
