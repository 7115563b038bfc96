#include "PageWebSocket.h"
#include "TcpSocketStreamState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

using namespace quillorbit;
using quillorbit::test::PythonServer;
using quillorbit::test::runMainLoopUntil;

namespace {

// A script context of its own, as a page has, with the page's WebSocket installed.
class PageContext {
public:
    PageContext()
        : m_context(jsc_context_new())
    {
        installPageWebSocket(m_context, nullptr);
    }
    ~PageContext() { g_object_unref(m_context); }

    std::string evaluate(const std::string& script)
    {
        JSCValue* value = jsc_context_evaluate(m_context, script.c_str(), -1);
        if (JSCException* exception = jsc_context_get_exception(m_context)) {
            std::string message = std::string("exception: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(m_context);
            g_object_unref(value);
            return message;
        }
        char* text = jsc_value_to_string(value);
        std::string result = text ? text : "";
        g_free(text);
        g_object_unref(value);
        return result;
    }

    bool waitFor(const std::string& condition)
    {
        return runMainLoopUntil([&] { return evaluate(condition) == "true"; });
    }

private:
    JSCContext* m_context;
};

TEST(PageWebSocket, ExchangesTextAndBinaryMessagesWithALoopbackServer)
{
    PythonServer server("websockets_server.py");
    PageContext page;
    page.evaluate("var port = " + std::to_string(server.port()) + ";");
    page.evaluate(R"JS(
        var events = [];
        var done = false;
        var ws = new WebSocket("ws://127.0.0.1:" + port + "/echo");
        events.push("state:" + ws.readyState);
        try { ws.send("too early"); } catch (e) { events.push("early send:" + e.name); }
        ws.onopen = function (event) {
            events.push("open:" + this.readyState + ":" + (event.target === ws));
            ws.send("hello 世界");
            ws.send(new Uint8Array([0, 1, 254, 255]).buffer);
            ws.send(new Uint8Array([9, 8, 7, 6]).subarray(1, 3));
        };
        ws.onmessage = function (event) {
            if (typeof event.data === "string")
                events.push("text:" + event.data);
            else
                events.push("binary:" + (event.data instanceof ArrayBuffer) + ":" + Array.from(new Uint8Array(event.data)).join(","));
            // Closed once the three echoes are in: state, early send, open and the echoes make six.
            if (events.length === 6)
                ws.close(1000, "bye");
        };
        ws.onerror = function () { events.push("error"); };
        ws.onclose = function (event) {
            events.push("close:" + event.code + ":" + event.reason + ":" + event.wasClean + ":" + ws.readyState);
            done = true;
        };
    )JS");
    ASSERT_TRUE(page.waitFor("done"));
    EXPECT_EQ(page.evaluate("events.join('|')"),
        "state:0|early send:InvalidStateError|open:1:true|text:hello 世界|binary:true:0,1,254,255|binary:true:8,7|"
        "close:1000:bye:true:3");
    EXPECT_TRUE(runMainLoopUntil([] { return !TcpSocketStreamState::liveRecordCount(); }));
}

TEST(PageWebSocket, BadInputAndFailedConnections)
{
    PageContext page;
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        { "try { new WebSocket('http://127.0.0.1/'); 'made' } catch (e) { e.name }", "SyntaxError" },
        { "try { new WebSocket('ws://127.0.0.1/#fragment'); 'made' } catch (e) { e.name }", "SyntaxError" },
        { "[WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED, WebSocket.prototype.OPEN].join()", "0,1,2,3,1" },
        { "var failing = new WebSocket('ws://nonexistent.invalid/'); try { failing.close(1001); 'closed' } catch (e) { e.name }",
            "InvalidAccessError" },
    };
    for (auto& test : cases)
        EXPECT_EQ(page.evaluate(test.script), test.expected) << test.script;

    page.evaluate(R"JS(
        var events = [];
        failing.onopen = function () { events.push("open"); };
        failing.onerror = function (event) { events.push("error:" + event.type); };
        failing.onclose = function (event) { events.push("close:" + event.code + ":" + event.wasClean + ":" + failing.readyState); };
    )JS");
    ASSERT_TRUE(page.waitFor("events.length == 2"));
    EXPECT_EQ(page.evaluate("events.join('|')"), "error:error|close:1006:false:3");
    EXPECT_TRUE(runMainLoopUntil([] { return !TcpSocketStreamState::liveRecordCount(); }));
}

TEST(PageWebSocket, BufferedAmountCountsWhatIsSentAndNotYetWritten)
{
    quillorbit::test::StalledWebSocketPeer peer;
    PageContext page;
    page.evaluate("var ws = new WebSocket('" + peer.url() + "'); var opened = false; ws.onopen = function () { opened = true; };");
    ASSERT_TRUE(page.waitFor("opened"));
    EXPECT_EQ(page.evaluate("ws.bufferedAmount"), "0");
    // Six texts of 8 MiB in UTF-8 and 1000 bytes, to a peer that reads nothing yet.
    page.evaluate("var text = '\u00e9'.repeat(4 * 1024 * 1024); for (var i = 0; i < 6; ++i) ws.send(text); ws.send(new Uint8Array(1000));");
    double buffered = std::stod(page.evaluate("ws.bufferedAmount"));
    EXPECT_GT(buffered, 24.0 * 1024 * 1024);
    EXPECT_LE(buffered, 48.0 * 1024 * 1024 + 1000);

    peer.startReading();
    EXPECT_TRUE(page.waitFor("ws.bufferedAmount === 0"));
    // What is sent once closing is never written, and counts for good.
    page.evaluate("ws.close(); ws.send('\u00e9bc'); ws.send(new Uint8Array(5));");
    EXPECT_EQ(page.evaluate("ws.readyState + ':' + ws.bufferedAmount"), "2:9");
}

} // namespace
