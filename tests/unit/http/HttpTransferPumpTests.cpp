/*
 * Tests HttpTransferPump. schedule only queues a transfer and arms a 10 ms poll timer; the
 * transfer starts in the pass that timer runs. The tests show at most five network transfers
 * running at once, with data: URLs answered inside the pass without taking a slot. Two tests drive
 * the timer directly, one by hand and one through a GLibPollTimer, to fix the timing. The fixture
 * tests run against a LoopbackServer on a private GMainContext and cover cancelling, failures
 * mapped to error kinds, request fields and bodies, and how Set-Cookie answers reach the
 * DocumentCookieJar read by scripts and WebSocket handshakes.
 */
#include "../cookies/CookieByteCases.h"
#include "DocumentCookieJar.h"
#include "GLibPollTimer.h"
#include "HttpTransfer.h"
#include "HttpTransferPump.h"
#include "LoopbackServer.h"
#include "RecordingTransferClient.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

using namespace quillorbit;

namespace {

// The members are declared so that the context and the jar exist before the pump that is built
// with both.
class HttpTransferPumpTest : public testing::Test {
protected:
    ~HttpTransferPumpTest() override
    {
        // The pump is destroyed before the context it was created on is released, so it never uses
        // a context that is gone.
        m_pump.reset();
        g_main_context_unref(m_context);
    }

    std::shared_ptr<HttpTransfer> schedule(RecordingTransferClient& client, const std::string& url, HttpRequest request = { })
    {
        // The url argument always replaces any url set in request. The shared pointer is returned
        // so the test can cancel the transfer later.
        request.url = url;
        auto transfer = HttpTransfer::create(std::move(request), &client);
        pump().schedule(transfer);
        return transfer;
    }
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // Runs this fixture's context, with a ten-second default limit; tests ASSERT on the result
        // so they stop when the condition doesn't come.
        return ::runUntil(m_context, condition, timeout);
    }
    std::string jarText(const std::string& url, CookieReader reader = CookieReader::Script)
    {
        // "(absent)" marks a URL with no cookie string at all, so it can't be mistaken for an
        // empty string. By default this reads what a script would see.
        return utf16ToUtf8(m_jar.cookieStringForURL(url, reader).value_or(u"(absent)"));
    }
    HttpTransferPump& pump() { return *m_pump; }

    GMainContext* m_context { g_main_context_new() };
    DocumentCookieJar m_jar;
    std::unique_ptr<HttpTransferPump> m_pump { std::make_unique<HttpTransferPump>(m_context, &m_jar) };
    LoopbackServer m_server;
};

// A poll timer the test fires by hand: the pump's cadence without the wall clock.
class ManualPollTimer final : public HttpPollTimer {
public:
    void arm(unsigned milliseconds, std::function<void()> fired) override
    {
        // The pump is expected to arm only an idle timer; arming it while already armed fails the
        // test.
        EXPECT_FALSE(isArmed()) << "armed twice";
        armedMilliseconds.push_back(milliseconds);
        m_fired = std::move(fired);
    }
    void stop() override { m_fired = nullptr; }
    bool isArmed() const override { return !!m_fired; }
    void fire()
    {
        ASSERT_TRUE(isArmed());
        // The callback is taken out before it runs, so a pass that arms the timer again does not
        // trip the "armed twice" check.
        auto fired = std::exchange(m_fired, nullptr);
        fired();
    }

    // The interval of every arming, in turn.
    std::vector<unsigned> armedMilliseconds;

private:
    std::function<void()> m_fired;
};

TEST(HttpTransferPumpPasses, ScheduleArmsOnePassTenMillisecondsLater)
{
    DocumentCookieJar jar;
    auto owned = std::make_unique<ManualPollTimer>();
    ManualPollTimer& timer = *owned;
    // The pump takes ownership of the timer; the reference stays valid for as long as the pump
    // lives.
    HttpTransferPump pump(std::move(owned), &jar);
    EXPECT_FALSE(pump.isPollTimerArmed());

    RecordingTransferClient first, second;
    pump.schedule(HttpTransfer::create(HttpRequest { .url = "data:,one" }, &first));
    EXPECT_EQ(timer.armedMilliseconds, std::vector<unsigned> { 10 });
    // A second transfer before the pass leaves the timer alone; the transfers start only in the pass.
    pump.schedule(HttpTransfer::create(HttpRequest { .url = "data:,two" }, &second));
    EXPECT_EQ(timer.armedMilliseconds, std::vector<unsigned> { 10 });
    EXPECT_EQ(first.responses, 0);
    EXPECT_EQ(pump.passCount(), 0u);

    // Firing runs the pass, which answers both data: transfers within it with status 200 and a
    // text/plain type with the US-ASCII charset.
    timer.fire();
    EXPECT_EQ(pump.passCount(), 1u);
    EXPECT_EQ(first.body, "one");
    EXPECT_EQ(second.body, "two");
    EXPECT_EQ(first.response.status, 200);
    EXPECT_EQ(headerFieldValue(first.response.headerFields, "content-type"), "text/plain;charset=US-ASCII");
    // Nothing runs and nothing waits: the timer stays idle.
    EXPECT_FALSE(timer.isArmed());

    // Cancelled while queued: it leaves the queue, and the pass that was asked for comes all the same.
    RecordingTransferClient third;
    auto transfer = HttpTransfer::create(HttpRequest { .url = "data:,three" }, &third);
    pump.schedule(transfer);
    // Cancelling takes the transfer out of the queue but leaves the timer armed. The list of
    // armings grows to two, and the next pass runs without calling the third client.
    pump.cancel(*transfer);
    EXPECT_EQ(pump.queuedCount(), 0u);
    EXPECT_EQ(timer.armedMilliseconds, (std::vector<unsigned> { 10, 10 }));
    timer.fire();
    EXPECT_EQ(pump.passCount(), 2u);
    EXPECT_EQ(third.responses, 0);
    EXPECT_FALSE(timer.isArmed());
}

TEST(HttpTransferPumpPasses, TheMainLoopRunsThePassOnceItsTimeoutIsDue)
{
    // The pump and timer live in the inner scope, so both are destroyed before the context they
    // use is released.
    GMainContext* context = g_main_context_new();
    {
        DocumentCookieJar jar;
        auto owned = std::make_unique<GLibPollTimer>(context);
        GLibPollTimer& timer = *owned;
        HttpTransferPump pump(std::move(owned), &jar);
        RecordingTransferClient client;
        int64_t before = g_get_monotonic_time();
        pump.schedule(HttpTransfer::create(HttpRequest { .url = "data:,one" }, &client));
        int64_t after = g_get_monotonic_time();
        // The timeout counts from the schedule.
        auto readyTime = timer.readyTime();
        ASSERT_TRUE(readyTime);
        // readyTime is in monotonic microseconds, so 10 ms after schedule lies between before +
        // 10000 and after + 10000.
        EXPECT_GE(*readyTime, before + 10000);
        EXPECT_LE(*readyTime, after + 10000);

        ASSERT_TRUE(runUntil(context, [&] { return client.ended(); }));
        EXPECT_EQ(pump.passCount(), 1u);
        EXPECT_EQ(client.body, "one");
        EXPECT_FALSE(timer.isArmed());
        // Once a pass leaves nothing running or queued, the timer is stopped and has no ready
        // time.
        EXPECT_EQ(timer.readyTime(), std::nullopt);
    }
    g_main_context_unref(context);
}

TEST_F(HttpTransferPumpTest, CancelInTheQueueAndWhileRunning)
{
    RecordingTransferClient queued;
    // /hold/never is never released, so this transfer would run forever if it ever started; the
    // pass still comes and starts nothing.
    auto transfer = schedule(queued, m_server.url("/hold/never"));
    pump().cancel(*transfer);
    EXPECT_EQ(pump().queuedCount(), 0u);
    EXPECT_TRUE(pump().isPollTimerArmed());
    ASSERT_TRUE(runUntil([&] { return pump().passCount() == 1; }));
    EXPECT_EQ(pump().runningCount(), 0u);
    EXPECT_FALSE(pump().isPollTimerArmed());

    // A running transfer whose server never answers ends, without an outcome, a pass or so after cancel.
    RecordingTransferClient running;
    // While the transfer is running, cancel keeps the timer armed; a later pass removes it without
    // any response or end call, then the timer goes idle.
    transfer = schedule(running, m_server.url("/hang"));
    ASSERT_TRUE(runUntil([&] { return pump().runningCount() == 1; }));
    pump().cancel(*transfer);
    EXPECT_TRUE(pump().isPollTimerArmed());
    ASSERT_TRUE(runUntil([&] { return pump().runningCount() == 0; }));
    EXPECT_EQ(running.responses, 0);
    EXPECT_FALSE(running.ended());
    ASSERT_TRUE(runUntil([&] { return !pump().isPollTimerArmed(); }));

    // Cancelled once its answer has begun: no more data and no outcome.
    RecordingTransferClient answered;
    transfer = schedule(answered, m_server.url("/echo"));
    // Cancelling from inside the response callback stops any body data and the end call.
    answered.onResponse = [&] { pump().cancel(*transfer); };
    ASSERT_TRUE(runUntil([&] { return answered.responses == 1 && pump().runningCount() == 0; }));
    EXPECT_EQ(answered.body, "");
    EXPECT_FALSE(answered.ended());
}

TEST_F(HttpTransferPumpTest, SixthTransferStartsInThePassThatFreesASlot)
{
    // Six held transfers plus a data: URL queued just before the fifth. The first pass starts five
    // network transfers, finishes the data: one and leaves the sixth queued. A deque keeps each
    // client at a fixed address.
    std::deque<RecordingTransferClient> clients(6);
    RecordingTransferClient data;
    for (int i = 0; i < 6; ++i) {
        // A data: URL ahead of the fifth takes no slot.
        if (i == 4)
            schedule(data, "data:,x");
        schedule(clients[i], m_server.url("/hold/" + std::to_string(i)));
    }

    ASSERT_TRUE(runUntil([&] { return pump().passCount() >= 1; }));
    EXPECT_EQ(pump().runningCount(), 5u);
    EXPECT_EQ(pump().queuedCount(), 1u);
    EXPECT_TRUE(data.finished);

    // The 99 values show whether the end callback ran. At that point the finished transfer has
    // already left the running set (4), and the sixth is still queued (1).
    size_t queuedAtFinish = 99, runningAtFinish = 99;
    clients[0].onEnd = [&] {
        queuedAtFinish = pump().queuedCount();
        runningAtFinish = pump().runningCount();
    };
    fetchAside(m_server.url("/release/0"));
    ASSERT_TRUE(runUntil([&] { return clients[0].ended(); }));
    EXPECT_TRUE(clients[0].finished);
    EXPECT_EQ(clients[0].body, "held 0");
    EXPECT_EQ(queuedAtFinish, 1u);
    EXPECT_EQ(runningAtFinish, 4u);
    // The same pass started the sixth.
    EXPECT_EQ(pump().queuedCount(), 0u);
    EXPECT_EQ(pump().runningCount(), 5u);

    for (int i = 1; i < 6; ++i)
        fetchAside(m_server.url("/release/" + std::to_string(i)));
    ASSERT_TRUE(runUntil([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c.ended(); }); }));
    for (auto& client : clients)
        EXPECT_TRUE(client.finished);
    ASSERT_TRUE(runUntil([&] { return !pump().isPollTimerArmed(); }));
    EXPECT_EQ(pump().runningCount(), 0u);
}

TEST_F(HttpTransferPumpTest, AnswersAndFailures)
{
    struct Case {
        std::string url;
        long timeoutMilliseconds;
        int status; // 0: the transfer fails
        std::optional<HttpErrorKind> error;
    };
    // A status of 0 means the transfer should fail with that error kind and send no response. The
    // 300 ms limit against /hang gives TimedOut, a closed port or broken answer gives Network, and
    // an empty host, a file: URL or bad base64 gives BadUrl.
    const Case cases[] = {
        { m_server.url("/status/404"), 0, 404, std::nullopt },
        { m_server.url("/status/500"), 0, 500, std::nullopt },
        { m_server.url("/reset"), 0, 0, HttpErrorKind::Network },
        { m_server.url("/garbage"), 0, 0, HttpErrorKind::Network },
        { m_server.url("/hang"), 300, 0, HttpErrorKind::TimedOut },
        { "http://127.0.0.1:1/closed", 0, 0, HttpErrorKind::Network },
        { "http://", 0, 0, HttpErrorKind::BadUrl },
        { "file:///etc/hostname", 0, 0, HttpErrorKind::BadUrl },
        { "data:text/plain;base64,@@", 0, 0, HttpErrorKind::BadUrl },
    };
    std::deque<RecordingTransferClient> clients(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        HttpRequest request;
        request.timeoutMilliseconds = cases[i].timeoutMilliseconds;
        schedule(clients[i], cases[i].url, request);
    }
    ASSERT_TRUE(runUntil([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c.ended(); }); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        auto& client = clients[i];
        if (cases[i].status) {
            EXPECT_TRUE(client.finished);
            EXPECT_EQ(client.response.status, cases[i].status);
            EXPECT_EQ(client.body, "status " + std::to_string(cases[i].status));
        } else {
            ASSERT_TRUE(client.error);
            EXPECT_EQ(client.error->kind, *cases[i].error) << client.error->description;
            EXPECT_EQ(client.responses, 0);
        }
    }
}

TEST_F(HttpTransferPumpTest, RequestFieldsBodyAndTheSharedStore)
{
    RecordingTransferClient post;
    HttpRequest request;
    request.method = "POST";
    request.headerFields = { { "Content-Type", "application/x-www-form-urlencoded; charset=UTF-8" }, { "X-Test", "1" } };
    request.body = "user=a%20b&pass=%26";
    // The query asks /echo to set "session=abc; Path=/" (percent-encoded) and echo the request as
    // JSON. The checks cover the method, the unchanged body, a lowercased field name and the
    // absence of an Expect field.
    schedule(post, m_server.url("/echo?c=session%3Dabc%3B%20Path%3D%2F"), request);
    ASSERT_TRUE(runUntil([&] { return post.ended(); }));
    EXPECT_NE(post.body.find("\"method\": \"POST\""), std::string::npos) << post.body;
    EXPECT_NE(post.body.find("\"body\": \"user=a%20b&pass=%26\""), std::string::npos) << post.body;
    EXPECT_NE(post.body.find("\"x-test\": \"1\""), std::string::npos) << post.body;
    EXPECT_EQ(post.body.find("\"expect\""), std::string::npos) << post.body;

    // Another transfer of the same pump carries the cookie from the shared store.
    RecordingTransferClient get;
    // A later transfer on the same pump sends the cookie the first answer set.
    schedule(get, m_server.url("/echo"));
    ASSERT_TRUE(runUntil([&] { return get.ended(); }));
    EXPECT_NE(get.body.find("\"cookie\": \"session=abc\""), std::string::npos) << get.body;
}

TEST_F(HttpTransferPumpTest, ImportAfterEachAnswerThatIsNotARedirect)
{
    std::string page = m_server.url("/page");
    RecordingTransferClient redirected;
    std::string jarDuringResponse;
    redirected.onResponse = [&] { jarDuringResponse = jarText(page); };
    // The redirect answer sets r=1 and the transfer follows it to /echo. The client sees one
    // response, with the final URL.
    schedule(redirected, m_server.url("/redirect?to=/echo&c=r%3D1"));
    ASSERT_TRUE(runUntil([&] { return redirected.ended(); }));
    EXPECT_EQ(redirected.responses, 1);
    EXPECT_EQ(redirected.response.status, 200);
    EXPECT_EQ(redirected.response.url, m_server.url("/echo"));
    // The requester sees the jar as it was; the import follows the hand-over.
    EXPECT_EQ(jarDuringResponse, "(absent)");
    EXPECT_EQ(jarText(page), "r=1");

    struct Step {
        const char* setCookie;
        const char* scriptSees;
        const char* handshakeSees;
    };
    // Each step sets one cookie and then reads the jar twice. The script reader never sees the
    // HttpOnly h, while the handshake reader does.
    const Step steps[] = {
        // The server deletes r: the store drops it, the jar keeps the last value.
        { "r%3D%3B%20Max-Age%3D0", "r=1", "r=1" },
        { "h%3D1%3B%20HttpOnly", "r=1", "r=1; h=1" },
        // libcurl refuses these; the jar learns nothing of them.
        { "x%3D1%3B%20domain%3Dother.org", "r=1", "r=1; h=1" },
        { "s%3D1%3B%20Secure", "r=1", "r=1; h=1" },
        { "novalue", "r=1", "r=1; h=1" },
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.setCookie);
        RecordingTransferClient client;
        schedule(client, m_server.url(std::string("/set-cookie?c=") + step.setCookie));
        ASSERT_TRUE(runUntil([&] { return client.ended(); }));
        EXPECT_TRUE(client.finished);
        EXPECT_EQ(jarText(page), step.scriptSees);
        EXPECT_EQ(jarText(page, CookieReader::Handshake), step.handshakeSees);
    }
}

// A query value that the test server's parser reads back as one character per byte, which its header
// writer sends as those bytes.
std::string latin1QueryValue(const std::string& bytes)
{
    // Each byte is percent-encoded. A byte of 0x80 or above is written as the two-byte UTF-8 form
    // of the character with that number, so a parser that decodes UTF-8 gets one character per
    // original byte.
    static const char digits[] = "0123456789ABCDEF";
    std::string query;
    auto escape = [&](unsigned char byte) {
        query += '%';
        query += digits[byte >> 4];
        query += digits[byte & 15];
    };
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            escape(byte);
        } else {
            // For example 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, that is %C3%A9.
            escape(0xc0 | byte >> 6);
            escape(0x80 | (byte & 0x3f));
        }
    }
    return query;
}

// The test server's JSON text of a header that it read as one character per byte.
std::string jsonOfLatin1(const std::string& bytes)
{
    std::string json;
    for (unsigned char byte : bytes) {
        char escaped[8];
        snprintf(escaped, sizeof(escaped), byte < 0x80 ? "%c" : "\\u%04x", byte);
        json += escaped;
    }
    return json;
}

TEST_F(HttpTransferPumpTest, CookieBytesFromAnAnswerGoBackUnchanged)
{
    std::string page = m_server.url("/page");
    std::string feed = "ws://127.0.0.1:" + std::to_string(m_server.port()) + "/";
    int index = 0;
    for (auto& test : cookieByteCases()) {
        SCOPED_TRACE(test.label);
        // Each case gets its own name (b0, b1, and so on), so one cookie never replaces another
        // and every pair can be found in the later readings.
        std::string pair = "b" + std::to_string(index++) + "=" + test.value;
        RecordingTransferClient setting;
        schedule(setting, m_server.url("/set-cookie?c=" + latin1QueryValue(pair + "; Path=/")));
        ASSERT_TRUE(runUntil([&] { return setting.ended(); }));

        // The next HTTP request, a WebSocket handshake and a script see the same cookie.
        RecordingTransferClient echo;
        schedule(echo, m_server.url("/echo"));
        ASSERT_TRUE(runUntil([&] { return echo.ended(); }));
        EXPECT_NE(echo.body.find(jsonOfLatin1(pair)), std::string::npos) << echo.body;
        // Wrapping the readings in "; " and ";" makes each search match a whole pair rather than
        // part of another cookie. The handshake header must hold the raw bytes, and the script
        // string must hold each byte widened to one UTF-16 unit.
        std::string header = "; " + m_jar.cookieHeaderForUrl(feed) + ";";
        EXPECT_NE(header.find("; " + pair + ";"), std::string::npos) << header;
        std::u16string script = u"; " + m_jar.cookieStringForURL(page).value_or(u"") + u";";
        EXPECT_NE(script.find(u"; " + latin1ToUtf16(pair) + u";"), std::u16string::npos);
    }
}

} // namespace
