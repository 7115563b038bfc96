/*
 * Tests the script-facing XMLHttpRequest object installed into a PageScriptFixture context, run
 * against a LoopbackServer child process: jQuery login and token flows, the outcomes of many
 * failing server answers, ready states, headers, aborts, synchronous requests and exceptions
 * thrown by handlers. Further tests cover document.cookie through the cookie jar, page URL
 * resolution, response charset decoding and forwarding of stored cookies to an observer after
 * answers set them. The fixture declares the server before the page, so the server starts first
 * and is stopped only after the page's context is released.
 */
#include "CookiePlatform.h"
#include "DocumentCookieJar.h"
#include "LoopbackServer.h"
#include "CurlCookieStore.h"
#include "ProcessProtocol.h"
#include "PageCookieForwarding.h"
#include "PageDocumentCookie.h"
#include "PageResponseText.h"
#include "PageScriptFixture.h"
#include "PageUrl.h"
#include "PageXmlHttpRequest.h"

#include <gtest/gtest.h>

using namespace quillorbit;

namespace {

constexpr const char* builtInPage = "file:///builtin/login.html";

class PageXmlHttpRequestTest : public testing::Test {
protected:
    PageXmlHttpRequestTest()
    {
        PageXmlHttpRequestOptions options;
        options.baseUrl = builtInPage;
        // Bounds requests that set no timeout, so the untimed /hang case can end before waitFor's
        // default 10 s runs out.
        options.defaultTimeoutMilliseconds = 1500;
        installPageXmlHttpRequest(m_page.context(), options);
        m_page.evaluate("var base = '" + m_server.url("") + "';");
    }

    LoopbackServer m_server;
    PageScriptFixture m_page { builtInPage };
};

TEST_F(PageXmlHttpRequestTest, JQueryLogsInAndFetchesTheTokenWithTheSessionCookie)
{
    ASSERT_TRUE(m_page.loadJQuery());
    // jQuery uses its XHR transport for cross-origin calls only when support.cors is true, so this
    // must hold before the login runs.
    EXPECT_EQ(m_page.evaluate("jQuery.support.cors"), "true");
    m_page.evaluate(R"JS(
        var log = [];
        $.ajax({ url: base + '/login', type: 'POST', data: { username: 'demo', password: 'secret 1&2' }, dataType: 'json' })
            .done(function (answer) {
                log.push('login ' + answer.code);
                $.get(base + '/token', function (token) { log.push('token ' + token.token); }, 'json')
                    .fail(function (xhr, status) { log.push('token ' + status + ' ' + xhr.status); });
            })
            .fail(function (xhr, status, error) { log.push('login ' + status + ' ' + xhr.status); });
    )JS");
    // Two entries mean both the login and the token step have answered, whether they succeeded or
    // failed; on time-out the log is printed.
    ASSERT_TRUE(m_page.waitFor("log.length === 2")) << m_page.evaluate("log.join()");
    EXPECT_EQ(m_page.evaluate("log.join()"), "login 0,token t0k3n");

    // Simple requests: no preflight, "Origin: null" from a page loaded from text.
    std::string log = fetchAside(m_server.url("/log"));
    // A preflight would show as an OPTIONS entry in the server's request log.
    EXPECT_EQ(log.find("OPTIONS"), std::string::npos) << log;
    EXPECT_NE(log.find("\"method\": \"POST\", \"path\": \"/login\", \"origin\": \"null\""), std::string::npos) << log;

    // The session is HttpOnly: the feed's handshake gets it, scripts do not.
    std::string feed = "ws://127.0.0.1:" + std::to_string(m_server.port()) + "/feed";
    // The session cookie from the login answer is in the shared jar for the feed's ws address,
    // while document.cookie gets nullopt for the same server.
    EXPECT_EQ(DocumentCookieJar::shared().cookieHeaderForUrl(feed), "session=s3ss10n");
    EXPECT_EQ(documentCookieString(m_server.url("/")), std::nullopt);
}

TEST_F(PageXmlHttpRequestTest, JQueryOutcomesOfFailingServers)
{
    ASSERT_TRUE(m_page.loadJQuery());
    struct Case {
        const char* settings;
        const char* outcome;
    };
    // Each case pairs $.ajax settings with the expected status text and xhr.status; resets,
    // garbage, an empty host and an untimed hang all end with status 0.
    const Case cases[] = {
        { "{ url: base + '/echo', dataType: 'json' }", "success 200" },
        { "{ url: base + '/echo', type: 'POST', data: 'a=1&b=%20' }", "success 200" },
        { "{ url: base + '/status/404' }", "error 404" },
        { "{ url: base + '/status/500' }", "error 500" },
        { "{ url: base + '/status/200', dataType: 'json' }", "parsererror 200" },
        { "{ url: base + '/reset' }", "error 0" },
        { "{ url: base + '/garbage' }", "error 0" },
        { "{ url: base + '/hang', timeout: 300 }", "timeout 0" },
        { "{ url: base + '/hang' }", "error 0" },
        { "{ url: 'http://' }", "error 0" },
        { "{ url: 'data:application/json,{\"a\":1}', dataType: 'json' }", "success 200" },
    };
    m_page.evaluate("var outcomes = {};");
    for (size_t i = 0; i < std::size(cases); ++i) {
        // always passes (data, status, xhr) on success and (xhr, status, error) on failure, so the
        // request object is picked by position; outcomes are keyed by case index because answers
        // arrive in any order.
        m_page.evaluate("$.ajax(" + std::string(cases[i].settings) + ").always(function (a, status, c) {"
            "  var xhr = status === 'success' ? c : a; outcomes[" + std::to_string(i) + "] = status + ' ' + xhr.status; });");
    }
    // All cases run at once; the wait ends once every index has an outcome.
    ASSERT_TRUE(m_page.waitFor("Object.keys(outcomes).length === " + std::to_string(std::size(cases))))
        << m_page.evaluate("JSON.stringify(outcomes)");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(m_page.evaluate("outcomes[" + std::to_string(i) + "]"), cases[i].outcome) << cases[i].settings;
}

TEST_F(PageXmlHttpRequestTest, TheObjectAsJQueryDrivesIt)
{
    m_page.evaluate(R"JS(
        var xhr = new XMLHttpRequest(), states = [];
        var before = [xhr.readyState, xhr.status, xhr.getResponseHeader('content-type'), xhr.getAllResponseHeaders(), 'withCredentials' in xhr].join('|');
        // X-A makes it a request that is not simple: a preflight goes first and its lists allow X-A.
        xhr.open('post', base + '/echo?c=k%3Dv&allowHeaders=X-A', true);
        xhr.withCredentials = true;
        xhr.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded; charset=UTF-8');
        xhr.setRequestHeader('Cookie', 'forged=1');
        xhr.setRequestHeader('X-A', '1');
        xhr.setRequestHeader('x-a', '2');
        xhr.onreadystatechange = function () { states.push(xhr.readyState); };
        xhr.send('name=%E5%90%8D&x=+');
    )JS");
    // Before open the object is UNSENT with status 0; null header results join as empty fields,
    // and withCredentials exists as a property.
    EXPECT_EQ(m_page.evaluate("before"), "0|0|||true");
    ASSERT_TRUE(m_page.waitFor("xhr.readyState === 4"));
    // No 1 appears because onreadystatechange was set after open, so only HEADERS_RECEIVED,
    // LOADING and DONE are recorded.
    EXPECT_EQ(m_page.evaluate("states.join()"), "2,3,4");
    EXPECT_EQ(m_page.evaluate("xhr.status + ' ' + xhr.statusText"), "200 OK");
    EXPECT_EQ(m_page.evaluate("xhr.getResponseHeader('CONTENT-TYPE')"), "application/json");
    // Set-Cookie is hidden from scripts both by name lookup and in the full header list.
    EXPECT_EQ(m_page.evaluate("xhr.getResponseHeader('Set-Cookie')"), "null");
    EXPECT_EQ(m_page.evaluate("/^Server: .*\\r\\n/m.test(xhr.getAllResponseHeaders()) && !/set-cookie/i.test(xhr.getAllResponseHeaders())"), "true");
    // The body goes out byte for byte: the percent escapes and the plus sign are not re-encoded.
    EXPECT_EQ(m_page.evaluate("var echo = JSON.parse(xhr.responseText); echo.method + ' ' + echo.body"), "POST name=%E5%90%8D&x=+");
    // The two X-A values set under different case arrive merged as '1, 2', and the Cookie header
    // set by the script never reaches the server.
    EXPECT_EQ(m_page.evaluate("echo.headers['x-a'] + '|' + echo.headers['content-type'] + '|' + /forged/.test(echo.headers.cookie)"),
        "1, 2|application/x-www-form-urlencoded; charset=UTF-8|false");

    // abort: DONE once for the running request, then UNSENT, and nothing more.
    m_page.evaluate(R"JS(
        var held = new XMLHttpRequest(), heldStates = [], aborted = 0;
        held.open('GET', base + '/hang');
        held.onreadystatechange = function () { heldStates.push(held.readyState); };
        held.onabort = function () { ++aborted; };
        held.send();
        held.abort();
    )JS");
    // Expected '4 0 1 0': heldStates holds a single 4, readyState is back to 0, onabort ran once
    // and status stays 0.
    EXPECT_EQ(m_page.evaluate("heldStates.join() + ' ' + held.readyState + ' ' + aborted + ' ' + held.status"), "4 0 1 0");

    // Misuse is refused as the standard object refuses it.
    EXPECT_EQ(m_page.evaluate("try { new XMLHttpRequest().setRequestHeader('a', 'b'); 'no' } catch (e) { e.name }"), "InvalidStateError");
    EXPECT_EQ(m_page.evaluate("try { new XMLHttpRequest().send(); 'no' } catch (e) { e.name }"), "InvalidStateError");
    // A method containing a space is not a valid token, hence SyntaxError rather than
    // InvalidStateError.
    EXPECT_EQ(m_page.evaluate("try { new XMLHttpRequest().open('GE T', '/'); 'no' } catch (e) { e.name }"), "SyntaxError");

    // A synchronous request answers inside send; a relative URL resolves against the page.
    m_page.evaluate("var sync = new XMLHttpRequest(); sync.open('GET', base + '/status/201', false); sync.send();");
    EXPECT_EQ(m_page.evaluate("sync.readyState + ' ' + sync.status + ' ' + sync.responseText"), "4 201 status 201");
    m_page.evaluate("var local = new XMLHttpRequest(); local.open('GET', 'missing.txt', false); local.send();");
    // missing.txt resolves to a file address beside the built-in page; that request ends DONE with
    // status 0 and send throws nothing.
    EXPECT_EQ(m_page.evaluate("local.readyState + ' ' + local.status"), "4 0");
}

// What a page's handler throws is reported in one error line that names neither the script's address
// nor the request's, either of which may carry a token.
TEST_F(PageXmlHttpRequestTest, AHandlerThatThrowsIsReportedWithoutAnAddress)
{
    const char* script = R"JS(
        var thrown = new XMLHttpRequest();
        thrown.open('GET', base + '/echo?token=s3cr3t');
        thrown.onload = function () { throw new TypeError('the page failed'); };
        thrown.send();
    )JS";
    testing::internal::CaptureStderr();
    // Evaluated directly rather than through evaluate so that the script gets a source address
    // carrying a token, which the report must leave out.
    g_autoptr(JSCValue) result = jsc_context_evaluate_with_source_uri(m_page.context(), script, -1, "http://127.0.0.1/feed.html?token=s3cr3t", 1);
    // Stderr is read back before the assertion so capture ends even when the wait times out.
    bool done = m_page.waitFor("thrown.readyState === 4");
    std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(errors, "quillorbit: an XMLHttpRequest handler threw: TypeError: the page failed (line 4)\n");
}

TEST_F(PageXmlHttpRequestTest, DocumentCookieThroughTheJar)
{
    // Its own host name, so that no other test's cookies are in the way.
    std::string host = "http://localhost:" + std::to_string(m_server.port());
    std::string page = host + "/app/index.html";
    g_autoptr(JSCValue) document = jsc_context_get_value(m_page.context(), "document");
    installPageDocumentCookie(document, page);
    // Each assignment sets one cookie; 'no equals sign' is dropped and 'k=v=w' keeps everything
    // after the first '=' as the value.
    m_page.evaluate("document.cookie = 'lang=zh; path=/'; document.cookie = 'no equals sign'; document.cookie = 'k=v=w';");
    EXPECT_EQ(m_page.evaluate("document.cookie"), "lang=zh; k=v=w");
    EXPECT_EQ(pageDocumentCookie(page), "lang=zh; k=v=w");
    // Stored for the page's whole path, not for its directory.
    EXPECT_EQ(pageDocumentCookie(host + "/app/other.html"), "");

    // A page set it after loading: the jar has it, the HTTP requests do not carry it.
    m_page.evaluate("var x = new XMLHttpRequest(); x.open('GET', '" + host + "/app/index.html/echo', false); x.send();");
    EXPECT_EQ(m_page.evaluate("x.status + ' ' + JSON.parse(x.responseText).headers.cookie"), "200 undefined");

    // Without a cookie address nothing is read or stored.
    setPageDocumentCookie("", "a=b");
    EXPECT_EQ(pageDocumentCookie(""), "");
}

TEST(PageUrl, Resolution)
{
    // Each row is page base, address as written and expected result; an empty base resolves a
    // relative address to an empty string.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "file:///builtin/login.html", "http://h/x", "http://h/x" },
        { "file:///builtin/login.html", "a.txt", "file:///builtin/a.txt" },
        { "http://h:8/dir/page?q#f", "/root", "http://h:8/root" },
        { "http://h:8/dir/page?q#f", "next?x=1", "http://h:8/dir/next?x=1" },
        { "http://h:8/dir/page?q#f", "?y", "http://h:8/dir/page?y" },
        { "http://h:8/dir/page", "//other/x", "http://other/x" },
        { "http://h", "x", "http://h/x" },
        { "", "relative", "" },
        // Non-ASCII before the query goes as GBK, in the query as the page's UTF-8.
        { "http://h/", " http://h/a b\xC3\xA9 ", "http://h/a%20b%A8%A6" },
        { "http://h/", "/\xE8\xB7\xAF\xE5\xBE\x84?q=\xE5\x80\xBC", "http://h/%C2%B7%BE%B6?q=%E5%80%BC" },
    };
    for (auto& [base, url, resolved] : cases)
        EXPECT_EQ(resolvePageUrl(base, url), resolved) << base << " + " << url;
}

TEST(PageResponseText, Charsets)
{
    // Quotes around the charset are stripped, and an absent parameter gives an empty string.
    EXPECT_EQ(charsetOfContentType("text/html; charset=\"GBK\""), "GBK");
    EXPECT_EQ(charsetOfContentType("application/json"), "");
    EXPECT_EQ(responseTextFromBody("\xD6\xD0\xCE\xC4", "gbk"), "\xE4\xB8\xAD\xE6\x96\x87");
    // A byte invalid in UTF-8 is replaced rather than dropped, and an unknown charset leaves the
    // text as it is.
    EXPECT_EQ(responseTextFromBody("ok\xFF", ""), "ok\xEF\xBF\xBD");
    EXPECT_EQ(responseTextFromBody("plain", "no-such-charset"), "plain");
}

} // namespace

namespace {

TEST_F(PageXmlHttpRequestTest, StoreCookiesAreForwardedWhenAnImportChangesThem)
{
    // As the program reads them.
    std::vector<std::vector<protocol::StoredCookie>> sent;
    // The callback receives a floating GVariant; sinking it before decoding and unreffing
    // afterwards takes and then releases ownership.
    forwardStoreCookiesAfterImports([&](GVariant* cookies) {
        g_variant_ref_sink(cookies);
        sent.push_back(protocol::decodeStoreCookies(cookies));
        g_variant_unref(cookies);
    });
    // Three synchronous requests: two set the fwd cookie and the /echo between them sets none, so
    // exactly two forwards are expected.
    m_page.evaluate(R"JS(
        function get(path) { var x = new XMLHttpRequest(); x.open('GET', base + path, false); x.send(); }
        get('/set-cookie?c=fwd%3D1%3B%20HttpOnly');
        get('/echo');
        get('/set-cookie?c=fwd%3D2');
    )JS");
    ASSERT_EQ(sent.size(), 2u);
    auto find = [](const std::vector<protocol::StoredCookie>& cookies) {
        return std::find_if(cookies.begin(), cookies.end(), [](auto& c) { return c.name == "fwd"; });
    };
    auto first = find(sent[0]);
    ASSERT_NE(first, sent[0].end());
    EXPECT_EQ(first->value, "1");
    // A cookie set with no Domain attribute is host-only for the server's address.
    EXPECT_EQ(first->domain, "127.0.0.1");
    EXPECT_TRUE(first->hostOnly);
    EXPECT_TRUE(first->httpOnly);
    auto second = find(sent[1]);
    ASSERT_NE(second, sent[1].end());
    EXPECT_EQ(second->value, "2");
    EXPECT_FALSE(second->httpOnly);
    // The observer is on the shared jar, so it is cleared to keep later tests from calling into
    // this test's lambda and its dead vector.
    DocumentCookieJar::shared().setImportObserver(nullptr);
}

} // namespace
