/*
 * Tests the page's WebSocket object from script. Each test builds a PageContext, a fresh
 * JavaScriptCore context with the WebSocket installed, and runs script in it that records what
 * happens into an `events` array. It then turns the GLib main loop until a script condition holds
 * and compares the joined events with the expected string. Most tests end by turning the loop
 * until TcpSocketStreamState::liveRecordCount() is zero, so a connection's records must be freed
 * once the page is done with it. Echo traffic goes to a loopback Python server, and backpressure
 * is tested against a StalledWebSocketPeer.
 */
#include "PageWebSocket.h"
#include "TcpSocketStreamState.h"
#include "TestSupport.h"
#include "WebSocketChannel.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <pthread.h>

using namespace quillorbit;
using quillorbit::test::PythonServer;
using quillorbit::test::runMainLoopFor;
using quillorbit::test::runMainLoopUntil;

namespace {

// A script context of its own, as a page has, with the page's WebSocket installed.
class PageContext {
public:
    // The scope defaults to an empty weak pointer; a test passes its own DocumentScope so it can
    // end the document while connections are live.
    explicit PageContext(std::weak_ptr<DocumentScope> scope = { })
        : m_context(jsc_context_new())
    {
        installPageWebSocket(m_context, nullptr, std::move(scope));
    }
    ~PageContext() { g_object_unref(m_context); }

    std::string evaluate(const std::string& script)
    {
        // An exception comes back as text starting "exception: " rather than as a result, so a
        // failing script shows up in the EXPECT_EQ output.
        JSCValue* value = jsc_context_evaluate(m_context, script.c_str(), -1);
        if (JSCException* exception = jsc_context_get_exception(m_context)) {
            std::string message = std::string("exception: ") + jsc_exception_get_message(exception);
            // Cleared so that the next evaluate on this context does not see a stale exception.
            jsc_context_clear_exception(m_context);
            g_object_unref(value);
            return message;
        }
        char* text = jsc_value_to_string(value);
        // A null string from the conversion reads as "".
        std::string result = text ? text : "";
        g_free(text);
        g_object_unref(value);
        return result;
    }

    bool waitFor(const std::string& condition)
    {
        // Only a value whose string form is exactly "true" ends the wait. The answer is false when
        // runMainLoopUntil gives up first.
        return runMainLoopUntil([&] { return evaluate(condition) == "true"; });
    }

    // hold(ms): what a message box does to its caller, a nested main loop that runs everything else
    // meanwhile; `during`, if set, runs once inside it.
    void installHold(std::function<void()> during)
    {
        // Kept on the heap for the function's lifetime and deleted by the destroy notify passed
        // below. `hold` schedules a 100 ms timeout and then runs a nested loop for the given
        // milliseconds, so the timeout fires inside the hold.
        auto* hook = new std::function<void()>(std::move(during));
        JSCValue* hold = jsc_value_new_function(m_context, "hold", G_CALLBACK(+[](int milliseconds, gpointer data) {
            auto* during = static_cast<std::function<void()>*>(data);
            g_timeout_add(100, [](gpointer data) {
                auto* during = static_cast<std::function<void()>*>(data);
                // The hook is exchanged with nullptr before it runs, so it runs at most once even
                // if `hold` is called again. An empty hook does nothing.
                if (*during)
                    std::exchange(*during, nullptr)();
                return G_SOURCE_REMOVE;
            }, during);
            runMainLoopFor(milliseconds);
        }), hook, [](gpointer data) { delete static_cast<std::function<void()>*>(data); }, G_TYPE_NONE, 1, G_TYPE_INT);
        // Made global as `hold`; the local reference is dropped once the context has the value.
        jsc_context_set_value(m_context, "hold", hold);
        g_object_unref(hold);
    }

private:
    JSCContext* m_context;
};

// Traces a full exchange. readyState is 0 before open, and a send while connecting throws
// InvalidStateError. In onopen, `this` is the socket. The subarray(1, 3) of [9,8,7,6] must send
// only its view, [8,7], and binary messages arrive as ArrayBuffer. A close with 1000 and "bye"
// ends clean with readyState 3.
TEST(PageWebSocket, ExchangesTextAndBinaryMessagesWithALoopbackServer)
{
    PythonServer server("websockets_server.py");
    PageContext page;
    // The server's ephemeral port reaches the script as a global.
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
    // ASSERT, so the comparison below never runs on a half-finished list.
    ASSERT_TRUE(page.waitFor("done"));
    EXPECT_EQ(page.evaluate("events.join('|')"),
        "state:0|early send:InvalidStateError|open:1:true|text:hello 世界|binary:true:0,1,254,255|binary:true:8,7|"
        "close:1000:bye:true:3");
    // The closed connection's records must all be freed.
    EXPECT_TRUE(runMainLoopUntil([] { return !TcpSocketStreamState::liveRecordCount(); }));
}

// An http scheme and a fragment are refused at construction with SyntaxError. The state constants
// must exist on both the constructor and the prototype. close(1001) throws InvalidAccessError,
// because a script may only close with 1000 or a code from 3000 to 4999.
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
    // Run in order: the last case leaves `failing` defined for the script below.
    for (auto& test : cases)
        EXPECT_EQ(page.evaluate(test.script), test.expected) << test.script;

    // The handlers are attached in a later evaluate than the constructor, and they still hear the
    // failure, because it reaches the page only once the main loop runs.
    page.evaluate(R"JS(
        var events = [];
        failing.onopen = function () { events.push("open"); };
        failing.onerror = function (event) { events.push("error:" + event.type); };
        failing.onclose = function (event) { events.push("close:" + event.code + ":" + event.wasClean + ":" + failing.readyState); };
    )JS");
    ASSERT_TRUE(page.waitFor("events.length == 2"));
    // The failed lookup gives one error event, then an unclean close with 1006 and readyState 3.
    // It never gives open.
    EXPECT_EQ(page.evaluate("events.join('|')"), "error:error|close:1006:false:3");
    EXPECT_TRUE(runMainLoopUntil([] { return !TcpSocketStreamState::liveRecordCount(); }));
}

// A page's event handler that waits in a nested loop (as under a message box) while the connection it
// serves ends: the closing handshake's time-out, or the document's end, releases the page's sink and the
// connection during the call. The call returns into a live connection, and the page hears the close once.
TEST(PageWebSocket, AHandlerHeldPastTheClosingTimeoutReturnsIntoALiveConnection)
{
    // Case one closes first and holds for the closing time-out plus 1000 ms, so the time-out
    // expires inside the hold. Case two ends the document 100 ms into the hold. There the page
    // hears no close at all.
    struct Case {
        const char* label;
        const char* beforeHold; // run in the first message's handler before it waits
        bool endDocument; // the document ends while the handler waits
        const char* expected;
    } cases[] = {
        { "the page closes, the closing handshake times out", "ws.close();", false, "message|close:1006:false|returned" },
        { "the document ends", "", true, "message|returned" },
    };
    PythonServer server("websockets_server.py");
    for (auto& test : cases) {
        SCOPED_TRACE(test.label);
        // A fresh scope per case, since ending a scope is final for it.
        auto scope = DocumentScope::create();
        {
            // Scoped to the inner block so the context is destroyed before the record count is
            // checked at the end of the case.
            PageContext page(scope);
            // A null hook for the closing case, so the hold's timeout does nothing there.
            page.installHold(test.endDocument ? std::function<void()>([&] { scope->end(); }) : nullptr);
            page.evaluate("var port = " + std::to_string(server.port()) + ";");
            // The script is assembled around the case: `beforeHold` goes into onmessage, followed
            // by hold(N) with N = closingTimeoutMilliseconds + 1000.
            page.evaluate(std::string(R"JS(
                var events = [];
                var done = false;
                var ws = new WebSocket("ws://127.0.0.1:" + port + "/echo");
                ws.onopen = function () { ws.send("hello"); };
                ws.onmessage = function () {
                    events.push("message");
                    )JS") + test.beforeHold + R"JS(
                    hold()JS" + std::to_string(WebSocketChannel::closingTimeoutMilliseconds + 1000) + R"JS();
                    events.push("returned");
                    done = true;
                };
                ws.onclose = function (event) { events.push("close:" + event.code + ":" + event.wasClean); };
            )JS");
            ASSERT_TRUE(page.waitFor("done"));
            // A further 200 ms after `done`, so a late second close event would appear in `events`
            // and fail the comparison.
            runMainLoopFor(200);
            EXPECT_EQ(page.evaluate("events.join('|')"), test.expected);
        }
        EXPECT_TRUE(runMainLoopUntil([] { return !TcpSocketStreamState::liveRecordCount(); }));
    }
}

// A connection attempt whose worker thread cannot be started fails at once: one line on standard error
// that names no address, then the page's error and close events.
TEST(PageWebSocket, AWorkerThatCannotStartFailsTheConnection)
{
    // The default thread attributes are swapped only around the constructor, since the worker
    // thread is started while `new WebSocket` runs.
    PageContext page;
    // No thread can get a stack larger than the address space.
    pthread_attr_t defaults, huge;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t(1) << 50);
    // From here on, any thread created with default attributes asks for a 2^50-byte stack.
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    // Captured before the constructor, so the failure's line cannot escape the capture.
    testing::internal::CaptureStderr();
    page.evaluate(R"JS(
        var events = [];
        var ws = new WebSocket("ws://127.0.0.1:9/feed?token=s3cr3t");
        ws.onerror = function (event) { events.push("error:" + ws.readyState); };
        ws.onclose = function (event) { events.push("close:" + event.code + ":" + event.wasClean + ":" + ws.readyState); };
    )JS");
    // Restored at once, so the main loop and later tests create threads normally.
    pthread_setattr_default_np(&defaults);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&defaults);
    // The events are waited for before the capture ends, so a line written later from the main
    // loop is still caught. The capture is ended before any ASSERT, so it always ends.
    bool ended = page.waitFor("events.length == 2");
    std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << page.evaluate("events.join('|')");
    // onerror sees readyState 0, since the connection never left CONNECTING. close then reports
    // 1006, unclean, with readyState 3.
    EXPECT_EQ(page.evaluate("events.join('|')"), "error:0|close:1006:false:3");
    // One newline means exactly one line on standard error.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("quillorbit: a WebSocket connection failed: The connection failed: its worker thread could not be started"),
        std::string::npos) << errors;
    // Neither the query's token nor the host may appear in the message.
    EXPECT_EQ(errors.find("s3cr3t"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("127.0.0.1"), std::string::npos) << errors;
    // Checked without waiting: a worker that never started leaves no record by the time the events
    // are in.
    EXPECT_EQ(TcpSocketStreamState::liveRecordCount(), 0);
}

TEST(PageWebSocket, BufferedAmountCountsWhatIsSentAndNotYetWritten)
{
    quillorbit::test::StalledWebSocketPeer peer;
    PageContext page;
    page.evaluate("var ws = new WebSocket('" + peer.url() + "'); var opened = false; ws.onopen = function () { opened = true; };");
    ASSERT_TRUE(page.waitFor("opened"));
    // Nothing is buffered just after open.
    EXPECT_EQ(page.evaluate("ws.bufferedAmount"), "0");
    // Six texts of 8 MiB in UTF-8 and 1000 bytes, to a peer that reads nothing yet.
    page.evaluate("var text = '\u00e9'.repeat(4 * 1024 * 1024); for (var i = 0; i < 6; ++i) ws.send(text); ws.send(new Uint8Array(1000));");
    double buffered = std::stod(page.evaluate("ws.bufferedAmount"));
    // Above 24 MiB: with the peer not reading, at most half of it can already be out of the count.
    EXPECT_GT(buffered, 24.0 * 1024 * 1024);
    // The upper bound is the payload total, so frame headers do not count.
    EXPECT_LE(buffered, 48.0 * 1024 * 1024 + 1000);

    peer.startReading();
    // Once the peer reads, everything is written and the count falls to 0.
    EXPECT_TRUE(page.waitFor("ws.bufferedAmount === 0"));
    // What is sent once closing is never written, and counts for good.
    page.evaluate("ws.close(); ws.send('\u00e9bc'); ws.send(new Uint8Array(5));");
    // After close the state is CLOSING (2). The late sends add 4 bytes (U+00E9 is two bytes in
    // UTF-8, plus "bc") and 5 bytes, which makes 9; in UTF-16 it would have been 11.
    EXPECT_EQ(page.evaluate("ws.readyState + ':' + ws.bufferedAmount"), "2:9");
}

} // namespace
