/*
 * Tests ScriptRequestLoader against the loopback server: each load starts a request on a private
 * GLib main context, pumps that context until the recording client sees an end, and then checks
 * status, body or access-control error, while the server's /log shows which requests, preflights
 * included, really went out. One pump, one preflight cache and one cookie jar serve every load in
 * a test, so later loads can reuse what earlier ones cached.
 */
#include "CrossOriginPreflightCache.h"
#include "CrossOriginRules.h"
#include "DocumentCookieJar.h"
#include "HttpTransferPump.h"
#include "LoopbackServer.h"
#include "ScriptRequestLoader.h"
#include "ScriptRequestLoaderClient.h"

#include <gtest/gtest.h>

using namespace quillorbit;

namespace {

HttpRequest makeRequest(std::string method, std::string url, HttpHeaderFields fields = { }, std::string body = { })
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headerFields = std::move(fields);
    request.body = std::move(body);
    return request;
}

struct RecordingLoaderClient final : ScriptRequestLoaderClient {
    void didReceiveResponse(const HttpResponse& response) override { status = response.status; }
    void didReceiveData(std::string_view data) override { body.append(data); }
    void didFinishLoading() override { finished = true; }
    void didFail(const HttpError&) override { failed = true; }
    void didFailAccessControlCheck(const std::string& text) override { accessError = text; }
    // A non-empty accessError counts as an end on its own.
    bool ended() const { return finished || failed || !accessError.empty(); }

    int status { 0 };
    std::string body;
    bool finished { false };
    bool failed { false };
    std::string accessError;
};

class ScriptRequestLoaderTest : public testing::Test {
protected:
    ~ScriptRequestLoaderTest() override
    {
        // The pump is destroyed before the context it was built on is unreferenced.
        m_pump.reset();
        g_main_context_unref(m_context);
    }

    RecordingLoaderClient load(HttpRequest request, CrossOriginCheckPolicy policy, std::string origin = "null")
    {
        RecordingLoaderClient client;
        // The loader lives only within this call, so each load runs to its end here, and the
        // client is returned by value with what it recorded.
        ScriptRequestLoader loader(*m_pump, m_preflightCache, client, { origin, StoredCredentials::DoNotAllow, policy });
        loader.start(std::move(request));
        EXPECT_TRUE(runUntil(m_context, [&] { return client.ended(); }));
        return client;
    }
    // The requests the server saw, as "METHOD path origin" lines.
    std::string serverLog() { return fetchAside(m_server.url("/log")); }

    // Members are built in declaration order: the context and jar exist before the pump that uses
    // them.
    GMainContext* m_context { g_main_context_new() };
    DocumentCookieJar m_jar;
    std::unique_ptr<HttpTransferPump> m_pump { std::make_unique<HttpTransferPump>(m_context, &m_jar) };
    CrossOriginPreflightCache m_preflightCache;
    LoopbackServer m_server;
};

TEST_F(ScriptRequestLoaderTest, BuiltInPageReadsACrossOriginFormPostWithoutAccessControlFields)
{
    HttpRequest request = makeRequest("POST", m_server.url("/echo"), { { "Content-Type", "application/x-www-form-urlencoded; charset=UTF-8" } }, "a=1");
    auto builtIn = load(request, CrossOriginCheckPolicy::PassEveryAnswer);
    EXPECT_TRUE(builtIn.finished);
    EXPECT_EQ(builtIn.status, 200);
    EXPECT_NE(builtIn.body.find("\"origin\": \"null\""), std::string::npos) << builtIn.body;
    // Sent once, with no preflight ahead of it.
    EXPECT_EQ(serverLog(), "[{\"method\": \"POST\", \"path\": \"/echo\", \"origin\": \"null\"}, {\"method\": \"GET\", \"path\": \"/log\", \"origin\": null}]");

    // A remote page keeps the standard test and the answer does not reach it.
    auto remote = load(request, CrossOriginCheckPolicy::Standard, "http://remote.example");
    EXPECT_FALSE(remote.accessError.empty());
    EXPECT_EQ(remote.body, "");
    EXPECT_EQ(remote.status, 0);

    // Same-origin: no "Origin", no question.
    auto sameOrigin = load(makeRequest("GET", m_server.url("/echo")), CrossOriginCheckPolicy::Standard, originOfUrl(m_server.url("/")));
    EXPECT_TRUE(sameOrigin.finished);
    // The echo has no origin key at all, so no Origin header was sent.
    EXPECT_EQ(sameOrigin.body.find("\"origin\""), std::string::npos);
}

TEST_F(ScriptRequestLoaderTest, PreflightListsStillDecideAndPassedPreflightsAreCached)
{
    // The server allows only DELETE, so the PUT preflight fails even under PassEveryAnswer and the
    // error names the refused method.
    auto refused = load(makeRequest("PUT", m_server.url("/echo?allow=DELETE")), CrossOriginCheckPolicy::PassEveryAnswer);
    EXPECT_NE(refused.accessError.find("PUT"), std::string::npos);
    EXPECT_EQ(refused.status, 0);

    HttpRequest put = makeRequest("PUT", m_server.url("/echo?allow=PUT&allowHeaders=X-Token"), { { "X-Token", "7" } }, "x");
    auto allowed = load(put, CrossOriginCheckPolicy::PassEveryAnswer);
    EXPECT_TRUE(allowed.finished);
    EXPECT_NE(allowed.body.find("\"method\": \"PUT\""), std::string::npos);
    // The same PUT again finds its passed preflight in the shared cache.
    auto again = load(put, CrossOriginCheckPolicy::PassEveryAnswer);
    EXPECT_TRUE(again.finished);

    std::string log = serverLog();
    size_t options = 0;
    for (size_t at = log.find("OPTIONS"); at != std::string::npos; at = log.find("OPTIONS", at + 1))
        ++options;
    // Two OPTIONS requests: one for the refused PUT and one for the first allowed PUT, while the
    // repeat sends none.
    EXPECT_EQ(options, 2u) << log;
}

} // namespace
