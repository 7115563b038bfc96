#pragma once

#include "CrossOriginAccessCheck.h"
#include "HttpTransferClient.h"
#include "MainThread.h"

#include <memory>
#include <string>

namespace quillorbit {

class CrossOriginPreflightCache;
class HttpTransfer;
class HttpTransferPump;
class ScriptRequestLoaderClient;

struct ScriptRequestOptions {
    // The requesting page's origin ("null" for a page loaded from text).
    std::string requestingOrigin { "null" };
    StoredCredentials credentials { StoredCredentials::DoNotAllow };
    CrossOriginCheckPolicy checkPolicy { CrossOriginCheckPolicy::Standard };
    // A synchronous request blocks in start() until the client has heard the end.
    bool synchronous { false };
};

// The loader of a page script's request, with access control: a request to another origin carries
// "Origin", goes after a preflight unless it is simple (or a cached preflight allows it), and its answer
// reaches the client only when crossOriginAccessCheck admits it. Main thread only.
class ScriptRequestLoader final : private HttpTransferClient {
public:
    ScriptRequestLoader(HttpTransferPump&, CrossOriginPreflightCache&, ScriptRequestLoaderClient&, ScriptRequestOptions);
    ~ScriptRequestLoader();

    void start(HttpRequest);
    void cancel();

private:
    void startActualRequest();
    void run(HttpRequest);
    void didReceiveResponse(HttpTransfer&, const HttpResponse&) override;
    void didReceiveData(HttpTransfer&, std::string_view) override;
    void didFinish(HttpTransfer&) override;
    void didFail(HttpTransfer&, const HttpError&) override;
    void failAccessControl(const std::string& errorText);

    HttpTransferPump& m_pump;
    CrossOriginPreflightCache& m_preflightCache;
    ScriptRequestLoaderClient& m_client;
    ScriptRequestOptions m_options;
    HttpRequest m_request;
    std::shared_ptr<HttpTransfer> m_transfer;
    bool m_crossOrigin { false };
    bool m_inPreflight { false };
    MainThread m_mainThread;
};

} // namespace quillorbit
