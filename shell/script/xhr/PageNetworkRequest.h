#pragma once

#include "GObjectPtr.h"
#include "ScriptRequestLoader.h"
#include "ScriptRequestLoaderClient.h"

#include <functional>

typedef struct _JSCValue JSCValue;

namespace quillorbit {

// One XMLHttpRequest's send: its loader, the script handler that hears each step, and the body so far.
class PageNetworkRequest final : public ScriptRequestLoaderClient {
public:
    using EndCallback = std::function<void(PageNetworkRequest&)>;
    PageNetworkRequest(HttpTransferPump&, CrossOriginPreflightCache&, ScriptRequestOptions, JSCValue* handler, EndCallback);
    ~PageNetworkRequest();

    void start(HttpRequest);
    void abort();
    // True while the script handler runs; a message box in it runs the main loop meanwhile.
    bool isCallingHandler() const { return m_handlerCallDepth > 0; }

private:
    void didReceiveResponse(const HttpResponse&) override;
    void didReceiveData(std::string_view) override;
    void didFinishLoading() override;
    void didFail(const HttpError&) override;
    void didFailAccessControlCheck(const std::string& errorText) override;

    void callHandler(const char* kind, JSCValue* first = nullptr, JSCValue* second = nullptr, JSCValue* third = nullptr);
    void end();

    GObjectPtr<JSCValue> m_handler;
    ScriptRequestLoader m_loader;
    EndCallback m_endCallback;
    std::string m_body;
    std::string m_charset;
    bool m_receivedData { false };
    unsigned m_handlerCallDepth { 0 };
    bool m_ended { false };
};

} // namespace quillorbit
