/*
 * Component tests that run WebSocketChannel against local servers: Python scripts, an in-process
 * stalled peer, the development service, and TLS servers with test certificates. Each test builds
 * a Connection, which starts the handshake at once, then pumps the main loop until the recording
 * client has seen enough events. Events are plain strings, so a whole sequence compares in one
 * EXPECT_EQ. Cookie providers either hand out a fixed header and log what they receive, or pass
 * through to a DocumentCookieJar. Most tests end by dropping the channel and checking that every
 * transport record was freed.
 */
#include "../../unit/cookies/CookieByteCases.h"
#include "DocumentCookieJar.h"
#include "TcpSocketStreamState.h"
#include "TestSupport.h"
#include "WebSocketChannel.h"
#include "WebSocketChannelClient.h"
#include "WebSocketCookieProvider.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <curl/curl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace quillorbit;
using quillorbit::test::PythonServer;
using quillorbit::test::runMainLoopUntil;

namespace {

// Turns each callback into one string, in arrival order: "open", "text:" or "binary:" plus the
// payload, "error", or "close:clean:"/"close:unclean:" with code and reason.
class RecordingChannelClient : public WebSocketChannelClient {
public:
    void didConnect() override { events.push_back("open"); }
    void didReceiveMessage(const std::string& text) override
    {
        events.push_back("text:" + text);
        // onText runs after the event is recorded, so a handler already finds it in events.
        if (onText)
            onText(text);
    }
    void didReceiveBinaryData(std::vector<uint8_t>&& data) override
    {
        // Binary bytes go in as chars, NULs included, so they compare against a std::string built
        // with an explicit length.
        events.push_back("binary:" + std::string(data.begin(), data.end()));
    }
    void didReceiveMessageError(const std::string& reason) override
    {
        events.push_back("error");
        reasons.push_back(reason);
    }
    void didClose(bool wasClean, unsigned short code, const std::string& reason) override
    {
        events.push_back(std::string("close:") + (wasClean ? "clean:" : "unclean:") + std::to_string(code) + ":" + reason);
        // A separate flag lets waitForClose finish whatever number of events came before.
        closed = true;
    }

    std::vector<std::string> events;
    // The cause of each error event.
    std::vector<std::string> reasons;
    bool closed { false };
    std::function<void(const std::string&)> onText;
};

// Answers every lookup with the same two cookies and logs each URL asked about and each Set-Cookie
// handed back, as "<url> <value>".
class RecordingCookieProvider : public WebSocketCookieProvider {
public:
    std::string cookieHeaderForUrl(const std::string& url) override
    {
        askedUrls.push_back(url);
        return "session=abc; theme=dark";
    }
    void didReceiveSetCookie(const std::string& url, const std::string& value) override
    {
        stored.push_back(url + " " + value);
    }
    std::vector<std::string> askedUrls;
    std::vector<std::string> stored;
};

// Handshakes that take their cookies from a jar of the test's own and leave the answers' cookies there.
class JarCookieProvider : public WebSocketCookieProvider {
public:
    std::string cookieHeaderForUrl(const std::string& url) override { return jar.cookieHeaderForUrl(url); }
    void didReceiveSetCookie(const std::string& url, const std::string& value) override { jar.didReceiveSetCookie(url, value); }
    DocumentCookieJar jar;
};

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        // Two lowercase digits per byte, high nibble first: "k=" becomes "6b3d". Going through
        // unsigned char keeps bytes above 0x7f from indexing below the table.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

struct Connection {
    // Declared before channel so it is built first and destroyed last; the channel is created with
    // a reference to it.
    RecordingChannelClient client;
    RefPtr<WebSocketChannel> channel;

    Connection(const std::string& address, WebSocketCookieProvider* cookies = nullptr, const std::string& documentUrl = { })
        : channel(WebSocketChannel::create(client, cookies))
    {
        channel->connect(*parseWebSocketUrl(address), "file://", documentUrl);
    }
    // Waits up to the 10 s default for at least count events; more may already be there.
    bool waitForEvents(size_t count) { return runMainLoopUntil([&] { return client.events.size() >= count; }); }
    bool waitForClose() { return runMainLoopUntil([&] { return client.closed; }); }
};

std::string localUrl(int port, const std::string& path, const char* scheme = "ws", const char* host = "127.0.0.1")
{
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
}

bool allRecordsFreed()
{
    // True once no TcpSocketStreamState record is live, within 8 s; called after the last channel
    // reference is dropped.
    return runMainLoopUntil([] { return !TcpSocketStreamState::liveRecordCount(); }, 8000);
}

TEST(WebSocketChannel, ExchangesTextAndBinaryMessagesAndClosesCleanly)
{
    PythonServer server("websockets_server.py");
    Connection connection(localUrl(server.port(), "/echo"));
    ASSERT_TRUE(connection.waitForEvents(1));
    ASSERT_EQ(connection.client.events[0], "open");

    std::string large(70000, 'L'); // a 64-bit length and many reads of the transport
    EXPECT_TRUE(connection.channel->send(std::string("héllo")));
    EXPECT_TRUE(connection.channel->send(reinterpret_cast<const uint8_t*>("\x00\x01\xff"), 3));
    EXPECT_TRUE(connection.channel->send(large));
    ASSERT_TRUE(connection.waitForEvents(4));
    EXPECT_EQ(connection.client.events[1], "text:héllo");
    // The expected string needs its length, 10 = 7 for "binary:" plus 3 bytes, because a payload
    // byte is NUL.
    EXPECT_EQ(connection.client.events[2], std::string("binary:\x00\x01\xff", 10));
    EXPECT_EQ(connection.client.events[3], "text:" + large);

    connection.channel->close(4000, "done");
    ASSERT_TRUE(connection.waitForClose());
    EXPECT_EQ(connection.client.events.back(), "close:clean:4000:done");
    // A closed channel refuses further messages.
    EXPECT_FALSE(connection.channel->send(std::string("late")));
    // Dropping the last reference is what lets the transport records go.
    connection.channel = nullptr;
    EXPECT_TRUE(allRecordsFreed());
}

TEST(WebSocketChannel, HandlesFragmentsPingsAndTheServersClose)
{
    PythonServer server("websockets_server.py");
    struct Case {
        const char* path;
        std::vector<std::string> events;
    } cases[] = {
        { "/fragments", { "open", "text:one two three" } },
        { "/ping", { "open", "text:pong seen" } },
        { "/close", { "open", "close:clean:4001:bye" } },
    };
    // Each path, even /close where the server closes first, ends with close(1000) and a wait for
    // the closed flag.
    for (auto& test : cases) {
        Connection connection(localUrl(server.port(), test.path));
        ASSERT_TRUE(connection.waitForEvents(test.events.size())) << test.path;
        EXPECT_EQ(connection.client.events, test.events) << test.path;
        connection.channel->close(1000, "");
        EXPECT_TRUE(connection.waitForClose()) << test.path;
    }
    EXPECT_TRUE(allRecordsFreed());
}

TEST(WebSocketChannel, HandshakeCarriesVersionKeyOriginAndCookiesAndStoresSetCookie)
{
    PythonServer server("websockets_server.py");
    RecordingCookieProvider cookies;
    Connection connection(localUrl(server.port(), "/headers?x=1"), &cookies, "file:///feed.html");
    ASSERT_TRUE(connection.waitForEvents(2));
    ASSERT_EQ(connection.client.events[0], "open");
    // The /headers reply carries the request headers as text with lowercased keys, which the
    // searches below match.
    const std::string& headers = connection.client.events[1];
    for (const char* expected : { "\"sec-websocket-version\": \"13\"", "\"cookie\": \"session=abc; theme=dark\"",
             "\"origin\": \"file://\"", "\"upgrade\": \"websocket\"", "\"sec-websocket-key\": \"" }) {
        EXPECT_NE(headers.find(expected), std::string::npos) << expected << " in " << headers;
    }
    // No extension is offered in the handshake.
    EXPECT_EQ(headers.find("sec-websocket-extensions"), std::string::npos);
    // The cookie lookup gets the socket URL with http in place of ws, while the Set-Cookie is
    // stored under the document URL.
    EXPECT_EQ(cookies.askedUrls, std::vector<std::string> { "http://127.0.0.1:" + std::to_string(server.port()) + "/headers?x=1" });
    EXPECT_EQ(cookies.stored, std::vector<std::string> { "file:///feed.html fresh=1; Path=/" });
    connection.channel->close(1000, "");
    EXPECT_TRUE(connection.waitForClose());
}

// The value once it has not changed for half a second: the socket's buffers are full.
size_t steadyBufferedAmount(WebSocketChannel& channel)
{
    size_t last = channel.bufferedAmount();
    auto since = std::chrono::steady_clock::now();
    runMainLoopUntil([&] {
        // Any change restarts the half-second quiet period; the 20 s limit caps the wait, and the
        // last value is returned either way.
        if (channel.bufferedAmount() != last) {
            last = channel.bufferedAmount();
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
    }, 20000);
    return last;
}

TEST(WebSocketChannel, BufferedAmountCountsMessageBytesNotYetWritten)
{
    // Text of 2 MiB and binary of 1 MiB, 48 MiB in all: more than the sockets hold while the peer stalls.
    const std::string text(2 * 1024 * 1024, 't');
    const std::vector<uint8_t> binary(1024 * 1024, 0xb1);
    const size_t total = 16 * (text.size() + binary.size());
    struct Case {
        const char* label;
        bool peerResumes; // else the peer resets the connection while stalled
    } cases[] = { { "peer resumes reading", true }, { "peer drops the connection", false } };
    for (auto& test : cases) {
        SCOPED_TRACE(test.label);
        quillorbit::test::StalledWebSocketPeer peer;
        Connection connection(peer.url());
        ASSERT_TRUE(connection.waitForEvents(1));
        ASSERT_EQ(connection.client.events[0], "open");
        EXPECT_EQ(connection.channel->bufferedAmount(), 0u);
        size_t previous = 0;
        for (int i = 0; i < 16; ++i) {
            ASSERT_TRUE(connection.channel->send(text));
            ASSERT_TRUE(connection.channel->send(binary.data(), binary.size()));
            // Each send adds at most its payload, framing not counted; what the worker wrote meanwhile is gone.
            EXPECT_LE(connection.channel->bufferedAmount(), previous + text.size() + binary.size());
            previous = connection.channel->bufferedAmount();
        }
        size_t stalled = steadyBufferedAmount(*connection.channel);
        // More than half of the 48 MiB must still wait in the channel, and some of it must have
        // gone into the sockets.
        EXPECT_GT(stalled, total / 2);
        EXPECT_LT(stalled, total);
        // With the sockets full, a further message adds its whole payload (give or take one write slice).
        ASSERT_TRUE(connection.channel->send(binary.data(), binary.size()));
        EXPECT_NEAR(double(connection.channel->bufferedAmount()), double(stalled + binary.size()), 64 * 1024);
        stalled = connection.channel->bufferedAmount();

        if (test.peerResumes) {
            peer.startReading();
            std::vector<size_t> seen { stalled };
            // Each distinct value is logged until the amount reaches zero, within 30 s.
            ASSERT_TRUE(runMainLoopUntil([&] {
                if (connection.channel->bufferedAmount() != seen.back())
                    seen.push_back(connection.channel->bufferedAmount());
                return !seen.back();
            }, 30000));
            // Sorted in reverse means the amount only fell; more than two values means it drained
            // in several steps, not at once.
            EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
            EXPECT_GT(seen.size(), 2u);
            // The peer must have read all 33 payloads, 48 MiB plus 1 MiB, and their frame headers,
            // hence strictly more.
            EXPECT_TRUE(runMainLoopUntil([&] { return peer.bytesRead() > total + binary.size(); }));
            connection.channel->disconnect();
        } else {
            // What was never written stays counted after the close.
            peer.stop();
            ASSERT_TRUE(connection.waitForClose());
            // The peer's reset ends the connection without a closing handshake, so the code is
            // 1006 with no reason.
            EXPECT_EQ(connection.client.events.back(), "close:unclean:1006:");
            EXPECT_GT(connection.channel->bufferedAmount(), 0u);
            // The amount may only have fallen from the stalled value.
            EXPECT_LE(connection.channel->bufferedAmount(), stalled);
            EXPECT_FALSE(connection.channel->send(text));
        }
        connection.channel = nullptr;
        EXPECT_TRUE(allRecordsFreed());
    }
}

TEST(WebSocketChannel, HandshakeCookieBytesGoBackUnchanged)
{
    PythonServer server("raw_server.py");
    const std::string page = "http://127.0.0.1/feed.html";
    // Each value travels as hex in the query, so its bytes need no URL escaping.
    for (auto& test : cookieByteCases()) {
        SCOPED_TRACE(test.label);
        JarCookieProvider cookies;
        std::string pair = "k=" + test.value;
        Connection setting(localUrl(server.port(), "/cookies?set=" + hex(pair + "; Path=/")), &cookies, page);
        ASSERT_TRUE(setting.waitForEvents(2));
        // The test expects "none" from this first handshake, made with an empty jar, and the hex
        // of the stored pair from the second.
        EXPECT_EQ(setting.client.events[1], "text:none");
        // A script reads one character per byte, as it does for the same cookie from an HTTP answer.
        EXPECT_EQ(cookies.jar.cookieStringForURL(page), latin1ToUtf16(pair));

        Connection next(localUrl(server.port(), "/cookies"), &cookies, page);
        ASSERT_TRUE(next.waitForEvents(2));
        // The stored bytes must come back in the Cookie header unchanged.
        EXPECT_EQ(next.client.events[1], "text:" + hex(pair));
    }
    EXPECT_TRUE(allRecordsFreed());
}

TEST(WebSocketChannel, ACookieFloodInOneAnswerLeavesTheNextHandshakeAccepted)
{
    PythonServer server("raw_server.py");
    JarCookieProvider cookies;
    const std::string page = "http://127.0.0.1/feed.html";
    // The query asks for 1000 cookies; the jar keeps only its per-domain maximum of them.
    Connection flood(localUrl(server.port(), "/cookies?flood=1000"), &cookies, page);
    ASSERT_TRUE(flood.waitForEvents(2));
    EXPECT_EQ(flood.client.events[1], "text:none");

    // The jar keeps the newest of them, within its bound for one domain; the server takes the header.
    Connection next(localUrl(server.port(), "/cookies"), &cookies, page);
    ASSERT_TRUE(next.waitForEvents(2));
    ASSERT_EQ(next.client.events[0], "open");
    std::string header = cookies.jar.cookieHeaderForUrl(localUrl(server.port(), "/", "http"));
    EXPECT_EQ(next.client.events[1], "text:" + hex(header));
    // Counting '=' counts cookies, as each flood pair reads like flood820=820; the header starts
    // at flood820 and holds flood999, so the oldest were dropped and the newest kept.
    EXPECT_EQ(std::count(header.begin(), header.end(), '='), long(DocumentCookieJar::maximumEntriesPerDomain));
    EXPECT_EQ(header.substr(0, 13), "flood820=820;");
    EXPECT_NE(header.find("flood999=999"), std::string::npos);
}

// The development service (tools/devservice/) on loopback, for the time of one test.
class DevService {
public:
    // Starts the service with every port 0, then blocks on its first stdout line; only "ready"
    // leads to reading the ports file. Any failure leaves the ports at 0, which the test asserts
    // against.
    DevService()
    {
        char folderTemplate[] = "/tmp/quillorbit-devservice-XXXXXX";
        m_folder = g_mkdtemp(folderTemplate);
        std::string run = std::string(QUILLORBIT_SOURCE_DIR) + "/tools/devservice/run.py";
        std::string ready = m_folder + "/ready.json";
        std::string log = m_folder + "/service.log";
        const char* argv[] = { "/usr/bin/python3", run.c_str(), "--web-port", "0", "--feed-port", "0", "--static-port", "0",
            "--ready-file", ready.c_str(), "--log", log.c_str(), nullptr };
        // Stdout is piped so the ready line can be read; a failed spawn leaves m_process null and
        // the destructor skips it.
        m_process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
        if (!m_process)
            return;
        GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
        char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
        g_object_unref(lines);
        bool isReady = line && std::string(line) == "ready";
        g_free(line);
        char* ports = nullptr;
        if (isReady && g_file_get_contents(ready.c_str(), &ports, nullptr, nullptr)) {
            m_webPort = portOf(ports, "web");
            m_feedPort = portOf(ports, "feed");
        }
        g_free(ports);
    }
    ~DevService()
    {
        if (m_process) {
            g_subprocess_force_exit(m_process);
            // Waiting after the forced exit reaps the child before its folder is removed.
            g_subprocess_wait(m_process, nullptr, nullptr);
            g_object_unref(m_process);
        }
        std::system(("rm -rf " + m_folder).c_str());
    }
    int webPort() const { return m_webPort; }
    int feedPort() const { return m_feedPort; }

    // POSTs the switches to the service's /dev/behaviour; whether it took them.
    bool behaviour(const std::string& json) const
    {
        CURL* curl = curl_easy_init();
        std::string url = "http://127.0.0.1:" + std::to_string(m_webPort) + "/dev/behaviour";
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.c_str());
        // The unary + turns the captureless lambda into a plain function pointer, which the
        // variadic curl_easy_setopt needs; returning the full size accepts and drops the body,
        // where a smaller count would abort the transfer.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        long status = 0;
        bool sent = curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        // True only for a completed transfer with status 200.
        return sent && status == 200;
    }

private:
    static int portOf(const std::string& json, const std::string& name)
    {
        size_t at = json.find("\"" + name + "\":");
        // The offset skips the quoted name and colon, 3 + 3 characters for "web", and atoi skips
        // spaces: {"web": 43123} gives 43123. An absent name gives 0.
        return at == std::string::npos ? 0 : std::atoi(json.c_str() + at + name.size() + 3);
    }

    std::string m_folder;
    GSubprocess* m_process { nullptr };
    int m_webPort { 0 };
    int m_feedPort { 0 };
};

TEST(WebSocketChannel, TheServiceStillTakesTheHandshakeAfterItsAnswerSetAThousandCookies)
{
    DevService service;
    ASSERT_NE(service.feedPort(), 0);
    ASSERT_TRUE(service.behaviour("{\"flood_cookies\": 1000}"));
    JarCookieProvider cookies;
    const std::string page = "file:///feed.html";
    {
        Connection flooding(localUrl(service.feedPort(), "/"), &cookies, page);
        ASSERT_TRUE(flooding.waitForEvents(1));
        EXPECT_EQ(flooding.client.events[0], "open");
    }
    ASSERT_TRUE(service.behaviour("{\"flood_cookies\": 0}"));
    // Two handshakes in a row, both with the full jar, must open.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Connection next(localUrl(service.feedPort(), "/"), &cookies, page);
        ASSERT_TRUE(next.waitForEvents(1));
        EXPECT_EQ(next.client.events[0], "open") << "attempt " << attempt;
    }
    EXPECT_EQ(cookies.jar.entries().size(), DocumentCookieJar::maximumEntriesPerDomain);
}

TEST(WebSocketChannel, MisbehavingServersFailTheConnection)
{
    PythonServer server("raw_server.py");
    struct Case {
        const char* path;
        std::vector<std::string> events;
        std::vector<std::string> reasons;
    } cases[] = {
        { "/status200", { "error", "close:unclean:1006:" }, { "The handshake's answer has status 200" } },
        { "/bad-accept", { "error", "close:unclean:1006:" }, { "The handshake's answer has a wrong Sec-WebSocket-Accept" } },
        { "/bad-utf8", { "open", "error", "close:unclean:1006:" }, { "The server sent an invalid frame" } },
        { "/too-big", { "open", "error", "close:unclean:1006:" }, { "The server sent an invalid frame" } },
        { "/masked", { "open", "error", "close:unclean:1006:" }, { "The server sent an invalid frame" } },
        { "/reset", { "open", "close:unclean:1006:" }, {} },
        { "/split", { "open", "text:hi" }, {} },
    };
    for (auto& test : cases) {
        Connection connection(localUrl(server.port(), test.path));
        ASSERT_TRUE(connection.waitForEvents(test.events.size())) << test.path;
        // Another 50 ms with a never-true condition lets any later event arrive, so the
        // comparisons also catch events beyond the expected ones.
        runMainLoopUntil([] { return false; }, 50);
        EXPECT_EQ(connection.client.events, test.events) << test.path;
        // reasons holds one entry per error event, so cases without an error expect it empty.
        EXPECT_EQ(connection.client.reasons, test.reasons) << test.path;
    }
    EXPECT_TRUE(allRecordsFreed());
}

TEST(WebSocketChannel, ClosingBeforeTheHandshakeEndsFailsTheConnection)
{
    PythonServer server("websockets_server.py");
    Connection connection(localUrl(server.port(), "/echo"));
    // close() runs before any main-loop iteration; the events are checked without waiting, so they
    // must be reported within the call.
    connection.channel->close(1000, "");
    EXPECT_EQ(connection.client.events, (std::vector<std::string> { "error", "close:unclean:1006:" }));
    EXPECT_EQ(connection.client.reasons, (std::vector<std::string> { "WebSocket is closed before the connection is established." }));
    EXPECT_TRUE(allRecordsFreed());
}

TEST(WebSocketChannel, SecureConnectionsVerifyTheChainAndTheHostName)
{
    quillorbit::test::TestCertificates certificates;
    // SSL_CERT_FILE is pointed at the test CA, overwriting any earlier value, for the CA-signed
    // cases to be trusted.
    setenv("SSL_CERT_FILE", certificates.caFile().c_str(), 1);
    struct Case {
        const char* label;
        const char* altNames;
        bool signedByCa;
        const char* urlHost;
        std::vector<std::string> events;
    } cases[] = {
        { "localhost", "DNS:localhost", true, "localhost", { "open", "text:secret" } },
        { "address", "IP:127.0.0.1", true, "127.0.0.1", { "open", "text:secret" } },
        { "wronghost", "DNS:feed.example", true, "localhost", { "error", "close:unclean:1006:" } },
        { "untrusted", "DNS:localhost", false, "localhost", { "error", "close:unclean:1006:" } },
    };
    // The cases cover a DNS name match, an IP address match, a name the certificate lacks, and a
    // self-signed certificate; only the first two are expected to open.
    for (auto& test : cases) {
        auto [certificate, key] = certificates.serverCertificate(test.label, test.altNames, test.signedByCa);
        PythonServer server("websockets_server.py", { "--cert", certificate, "--key", key });
        Connection connection(localUrl(server.port(), "/echo", "wss", test.urlHost));
        ASSERT_TRUE(connection.waitForEvents(1)) << test.label;
        // Only an opened connection sends "secret" for the echo; the failing cases stop at error
        // and close.
        if (connection.client.events[0] == "open")
            connection.channel->send(std::string("secret"));
        ASSERT_TRUE(connection.waitForEvents(test.events.size())) << test.label;
        EXPECT_EQ(connection.client.events, test.events) << test.label;
        // Each case drops its channel before its server ends with the loop body.
        connection.channel = nullptr;
    }
    EXPECT_TRUE(allRecordsFreed());
}

} // namespace
