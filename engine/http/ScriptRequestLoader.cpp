/*
 * Loads a page script's HTTP request under cross-origin rules. start() sends same-origin and
 * data-URL requests as they are. A cross-origin request goes straight out with an Origin header
 * when it is simple or the preflight cache allows it; otherwise an OPTIONS preflight goes first.
 * Transfer events return through the HttpTransferClient overrides, where m_inPreflight tells which
 * of the two transfers they belong to, and a finished preflight starts the actual request.
 */
#include "ScriptRequestLoader.h"

#include "AsciiText.h"

#include "CrossOriginPreflightCache.h"
#include "CrossOriginRules.h"
#include "DataUrl.h"
#include "HttpTransfer.h"
#include "HttpTransferPump.h"
#include "ScriptRequestLoaderClient.h"

#include <algorithm>
#include <glib.h>

namespace quillorbit {

static double monotonicSeconds()
{
    // GLib's monotonic microseconds as seconds, the time base passed to the preflight cache and to
    // parsed preflight results.
    return g_get_monotonic_time() / 1e6;
}

ScriptRequestLoader::ScriptRequestLoader(HttpTransferPump& pump, CrossOriginPreflightCache& preflightCache, ScriptRequestLoaderClient& client,
    ScriptRequestOptions options)
    : m_pump(pump)
    , m_preflightCache(preflightCache)
    , m_client(client)
    , m_options(std::move(options))
{
}

ScriptRequestLoader::~ScriptRequestLoader()
{
    // Detaches and cancels any transfer still in flight before the loader goes away.
    cancel();
}

void ScriptRequestLoader::start(HttpRequest request)
{
    assertMainThread(m_mainThread);
    m_request = std::move(request);
    // A data URL never counts as cross-origin, so it gets no Origin header and no preflight.
    m_crossOrigin = !isDataUrl(m_request.url) && originOfUrl(m_request.url) != m_options.requestingOrigin;
    if (!m_crossOrigin) {
        startActualRequest();
        return;
    }
    if (isSimpleCrossOriginRequest(m_request.method, m_request.headerFields)
        || m_preflightCache.canSkipPreflight(m_options.requestingOrigin, m_request.url, m_request.method, m_request.headerFields, m_options.credentials,
            monotonicSeconds())) {
        // startActualRequest() adds Origin only when absent, so this one is not duplicated.
        m_request.headerFields.emplace_back("Origin", m_options.requestingOrigin);
        startActualRequest();
        return;
    }

    HttpRequest preflight;
    preflight.method = "OPTIONS";
    preflight.url = m_request.url;
    preflight.timeoutMilliseconds = m_request.timeoutMilliseconds;
    preflight.headerFields.emplace_back("Origin", m_options.requestingOrigin);
    preflight.headerFields.emplace_back("Access-Control-Request-Method", m_request.method);
    // Names are lowercased and joined with ", " in request order: "X-Foo" and "Content-Type" give
    // "x-foo, content-type".
    std::string names;
    for (auto& [name, value] : m_request.headerFields) {
        names += (names.empty() ? "" : ", ") + asciiLowercased(name);
    }
    if (!names.empty())
        preflight.headerFields.emplace_back("Access-Control-Request-Headers", names);
    // Set before run(), since a synchronous run can deliver the preflight's callbacks before it
    // returns.
    m_inPreflight = true;
    run(std::move(preflight));
}

void ScriptRequestLoader::run(HttpRequest request)
{
    m_transfer = HttpTransfer::create(std::move(request), this);
    if (m_options.synchronous)
        m_pump.performSynchronously(m_transfer);
    else
        m_pump.schedule(m_transfer);
}

void ScriptRequestLoader::startActualRequest()
{
    m_inPreflight = false;
    if (m_crossOrigin && std::none_of(m_request.headerFields.begin(), m_request.headerFields.end(), [](auto& field) { return equalsIgnoringAsciiCase(field.first, "origin"); }))
        m_request.headerFields.emplace_back("Origin", m_options.requestingOrigin);
    run(m_request);
}

void ScriptRequestLoader::cancel()
{
    assertMainThread(m_mainThread);
    if (!m_transfer)
        return;
    // m_transfer is emptied before the pump is told, so a second cancel() returns at once.
    auto transfer = std::move(m_transfer);
    transfer->detachClient();
    m_pump.cancel(*transfer);
}

void ScriptRequestLoader::failAccessControl(const std::string& errorText)
{
    // Cancelling first means the client hears nothing further after the access-check failure.
    cancel();
    m_client.didFailAccessControlCheck(errorText);
}

void ScriptRequestLoader::didReceiveResponse(HttpTransfer&, const HttpResponse& response)
{
    std::string errorText;
    if (m_inPreflight) {
        // The first point: a preflight answer.
        if (!crossOriginAccessCheck(response.headerFields, m_options.credentials, m_options.requestingOrigin, errorText, m_options.checkPolicy)) {
            failAccessControl(errorText);
            return;
        }
        auto result = CrossOriginPreflightResult::parse(response.headerFields, m_options.credentials, monotonicSeconds());
        if (!result) {
            failAccessControl("Preflight answer's allowed methods or headers cannot be read.");
            return;
        }
        if (!result->allows(m_request.method, m_request.headerFields, m_options.credentials, errorText)) {
            failAccessControl(errorText);
            return;
        }
        // The preflight's own response never reaches the client; the actual request starts from
        // didFinish when the preflight transfer ends.
        m_preflightCache.add(m_options.requestingOrigin, m_request.url, std::move(*result));
        return;
    }
    // The second point: the answer to a request that is not same-origin.
    if (m_crossOrigin && !crossOriginAccessCheck(response.headerFields, m_options.credentials, m_options.requestingOrigin, errorText, m_options.checkPolicy)) {
        failAccessControl(errorText);
        return;
    }
    m_client.didReceiveResponse(response);
}

void ScriptRequestLoader::didReceiveData(HttpTransfer&, std::string_view data)
{
    // A preflight's body is received but never handed on.
    if (!m_inPreflight)
        m_client.didReceiveData(data);
}

void ScriptRequestLoader::didFinish(HttpTransfer&)
{
    m_transfer.reset();
    if (m_inPreflight) {
        startActualRequest();
        return;
    }
    m_client.didFinishLoading();
}

// A transport failure of the preflight reaches the client through didFail, not as an access-check
// failure.
void ScriptRequestLoader::didFail(HttpTransfer&, const HttpError& error)
{
    m_transfer.reset();
    m_inPreflight = false;
    m_client.didFail(error);
}

} // namespace quillorbit
