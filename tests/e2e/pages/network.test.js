// The built-in pages' WebSocket and XMLHttpRequest classes (websocket.js, xmlhttprequest.js), run under
// node over a recording stand-in of their native halves. The real engine's side is covered by the
// end-to-end tests of the pages.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const pages = path.join(__dirname, "..", "..", "..", "pages");
const read = (name) => fs.readFileSync(path.join(pages, name), "utf8");

// A fresh realm with the class made by the script's factory from the given native half.
function classOf(script, native, globals = {}) {
    const context = vm.createContext({ ...globals });
    const factory = vm.runInContext(read(script), context);
    return { context, made: factory(native) };
}

// The WebSocket's native half: every connection it opens, and what each was asked to do.
function webSockets({ refuse = false, location } = {}) {
    const opened = [];
    const open = (url, sink, origin, documentUrl) => {
        if (refuse)
            return null;
        const connection = { url, sink, origin, documentUrl, calls: [], buffered: 7 };
        connection.send = (data) => connection.calls.push(["send", data]);
        connection.close = (code, reason) => connection.calls.push(["close", code, reason]);
        connection.bufferedAmount = () => connection.buffered;
        opened.push(connection);
        return connection;
    };
    const logged = [];
    const globals = { console: { error: (text) => logged.push(text) } };
    if (location)
        globals.location = location;
    const { context, made } = classOf("websocket.js", open, globals);
    return { WebSocket: made, opened, logged, context };
}

// Records every event a socket dispatches, as "type" or "type:detail".
function recordEvents(socket) {
    const events = [];
    socket.onopen = (e) => events.push(e.type + (e.target === socket ? "" : ":wrong target"));
    socket.onmessage = (e) => events.push("message:" + e.data);
    socket.onerror = (e) => events.push(e.type);
    socket.onclose = (e) => events.push(`close:${e.code}:${e.reason}:${e.wasClean}`);
    return events;
}

test("WebSocket: states and events follow what the connection reports", () => {
    const { WebSocket, opened } = webSockets({ location: { origin: "http://web", href: "http://web/feed.html" } });
    const socket = new WebSocket("ws://feed:81/");
    const [connection] = opened;
    assert.deepStrictEqual([connection.url, connection.origin, connection.documentUrl], ["ws://feed:81/", "http://web", "http://web/feed.html"]);
    const events = recordEvents(socket);
    const states = [socket.readyState];
    for (const [type, a, b, c] of [["open"], ["message", "hi"], ["error"], ["close", 1006, "", false], ["unknown"]]) {
        connection.sink(type, a, b, c);
        states.push(socket.readyState);
    }
    assert.deepStrictEqual(events, ["open", "message:hi", "error", "close:1006::false"]);
    assert.deepStrictEqual(states, [0, 1, 1, 1, 3, 3]);
    assert.strictEqual(socket.url, "ws://feed:81/");
    assert.strictEqual(socket.bufferedAmount, 7);
    assert.deepStrictEqual([socket.protocol, socket.extensions, socket.binaryType], ["", "", "arraybuffer"]);
    for (const [name, value] of [["CONNECTING", 0], ["OPEN", 1], ["CLOSING", 2], ["CLOSED", 3]]) {
        assert.strictEqual(WebSocket[name], value);
        assert.strictEqual(socket[name], value);
    }
    // Without a location the connection has neither origin nor document.
    const bare = webSockets();
    new bare.WebSocket("ws://feed/");
    assert.deepStrictEqual([bare.opened[0].origin, bare.opened[0].documentUrl], ["", ""]);
});

test("WebSocket: what send and close pass on, by state", () => {
    const { WebSocket, opened, context } = webSockets();
    const socket = new WebSocket("ws://feed/");
    const [connection] = opened;
    assert.throws(() => socket.send("early"), { name: "InvalidStateError" });
    connection.sink("open");
    // Bytes of the page's own realm, as a page has them.
    const bytes = vm.runInContext("new Uint8Array([1, 2, 3, 4, 5])", context);
    socket.send("text");
    socket.send(42);
    socket.send(bytes.subarray(1, 3));
    socket.send(bytes.buffer);
    socket.close(4000, "bye");
    // Once closing, a send is dropped, though its bytes count as buffered, and another close does nothing.
    socket.send("late");
    socket.send(bytes.subarray(0, 2));
    socket.close();
    assert.strictEqual(socket.readyState, 2);
    assert.strictEqual(socket.bufferedAmount, 7 + 4 + 2);
    const calls = connection.calls.map(([kind, data, reason]) =>
        kind === "close" ? `close ${data} ${reason}` : typeof data === "string" ? "text " + data : "binary " + [...new Uint8Array(data)]);
    assert.deepStrictEqual(calls, ["text text", "text 42", "binary 2,3", "binary 1,2,3,4,5", "close 4000 bye"]);
    // A close without a code sends none.
    const other = new WebSocket("ws://feed/");
    other.close();
    assert.deepStrictEqual(opened[1].calls, [["close", 0, ""]]);
});

test("WebSocket: errors of the constructor and of close", () => {
    const { WebSocket } = webSockets();
    assert.throws(() => new WebSocket(), { name: "TypeError" });
    assert.throws(() => new (webSockets({ refuse: true }).WebSocket)("nonsense"), { name: "SyntaxError", message: "The URL 'nonsense' is invalid." });
    const socket = new WebSocket("ws://feed/");
    for (const code of [999, 1001, 2999, 5000])
        assert.throws(() => socket.close(code), { name: "InvalidAccessError" }, String(code));
    // 123 bytes of UTF-8 are allowed, 124 are not.
    assert.throws(() => socket.close(1000, "é".repeat(62)), { name: "SyntaxError" });
    assert.strictEqual(socket.readyState, 0);
    socket.close(1000, "é".repeat(61) + "a");
    assert.strictEqual(socket.readyState, 2);
});

test("WebSocket: a throwing handler is logged and the next events still come", () => {
    const { WebSocket, opened, logged } = webSockets();
    const socket = new WebSocket("ws://feed/");
    const events = recordEvents(socket);
    socket.onmessage = () => { throw new Error("page fault"); };
    opened[0].sink("open");
    opened[0].sink("message", "x");
    opened[0].sink("close", 1000, "done", true);
    assert.deepStrictEqual(events, ["open", "close:1000:done:true"]);
    assert.deepStrictEqual(logged, ["Error: page fault"]);
    // An event without a handler passes silently.
    socket.onclose = null;
    opened[0].sink("close", 1000, "", true);
});

// The XMLHttpRequest's native bridge: every request sent, with the handler of its events.
function xmlHttpRequests() {
    const sent = [];
    const aborted = [];
    const bridge = {
        send(method, url, headerPairs, body, timeout, withCredentials, async, handler) {
            sent.push({ method, url, headerPairs, body, timeout, withCredentials, async, handler });
            return sent.length;
        },
        abort: (number) => aborted.push(number),
    };
    return { XMLHttpRequest: classOf("xmlhttprequest.js", bridge).made, sent, aborted };
}

// Records every event of a request: "type readyState".
function recordRequest(xhr) {
    const events = [];
    for (const type of ["readystatechange", "load", "error", "abort", "timeout", "loadend"])
        xhr["on" + type] = (e) => events.push(`${e.type} ${xhr.readyState}` + (e.target === xhr ? "" : " wrong target"));
    return events;
}

test("XMLHttpRequest: a request's states, events and response", () => {
    const { XMLHttpRequest, sent } = xmlHttpRequests();
    const xhr = new XMLHttpRequest();
    const events = recordRequest(xhr);
    const listened = [];
    const listener = (e) => listened.push(e.type);
    xhr.addEventListener("load", listener);
    xhr.addEventListener("load", listener);
    xhr.open("post", "http://web/token/refresh");
    xhr.setRequestHeader("X-One", "a");
    xhr.setRequestHeader("x-one", "b");
    xhr.setRequestHeader("Cookie", "stolen=1");
    xhr.send("body");
    assert.deepStrictEqual({ ...sent[0], headerPairs: [...sent[0].headerPairs], handler: typeof sent[0].handler }, {
        method: "POST", url: "http://web/token/refresh", headerPairs: ["X-One", "a, b", "Content-Type", "text/plain;charset=UTF-8"],
        body: "body", timeout: 0, withCredentials: false, async: true, handler: "function",
    });
    const { handler } = sent[0];
    handler("response", 200, "OK", "Content-Type: text/plain\r\nSet-Cookie: s=1\r\nX-Two: 1\r\nx-two: 2\r\n");
    assert.strictEqual(xhr.getResponseHeader("x-TWO"), "1, 2");
    assert.strictEqual(xhr.getResponseHeader("Set-Cookie"), null);
    assert.strictEqual(xhr.getAllResponseHeaders(), "Content-Type: text/plain\r\nX-Two: 1\r\nx-two: 2\r\n");
    handler("data");
    handler("data");
    handler("done", "answer");
    assert.deepStrictEqual(events, ["readystatechange 1", "readystatechange 2", "readystatechange 3", "readystatechange 4", "load 4", "loadend 4"]);
    assert.deepStrictEqual(listened, ["load"]);
    assert.deepStrictEqual([xhr.status, xhr.statusText, xhr.responseText, xhr.response], [200, "OK", "answer", "answer"]);
    // A GET sends no body and gets no content type.
    xhr.open("GET", "http://web/");
    xhr.send("ignored");
    assert.deepStrictEqual([sent[1].body, [...sent[1].headerPairs]], [null, []]);
});

test("XMLHttpRequest: failures end the request with no response", () => {
    for (const [kind, event] of [["error", "error"], ["accessError", "error"], ["timeout", "timeout"]]) {
        const { XMLHttpRequest, sent } = xmlHttpRequests();
        const xhr = new XMLHttpRequest();
        xhr.open("GET", "http://web/");
        xhr.timeout = 500;
        xhr.send();
        assert.strictEqual(sent[0].timeout, 500);
        sent[0].handler("response", 500, "Oops", "A: 1\r\n");
        const events = recordRequest(xhr);
        sent[0].handler(kind);
        assert.deepStrictEqual(events, ["readystatechange 4", `${event} 4`, "loadend 4"], kind);
        assert.deepStrictEqual([xhr.status, xhr.statusText, xhr.responseText, xhr.getAllResponseHeaders()], [0, "", "", ""], kind);
        // A new request may follow.
        xhr.open("GET", "http://web/again");
        xhr.send();
        assert.strictEqual(sent.length, 2, kind);
    }
});

test("XMLHttpRequest: abort, and a request opened again, drop the earlier request's events", () => {
    const { XMLHttpRequest, sent, aborted } = xmlHttpRequests();
    const xhr = new XMLHttpRequest();
    xhr.open("GET", "http://web/one");
    xhr.send();
    const events = recordRequest(xhr);
    xhr.abort();
    assert.deepStrictEqual(aborted, [1]);
    assert.deepStrictEqual(events, ["readystatechange 4", "abort 4", "loadend 4"]);
    assert.strictEqual(xhr.readyState, 0);
    sent[0].handler("done", "too late");
    assert.strictEqual(events.length, 3);
    assert.strictEqual(xhr.responseText, "");

    xhr.open("GET", "http://web/two");
    xhr.send();
    xhr.open("GET", "http://web/three");
    assert.deepStrictEqual(aborted, [1, 2]);
    sent[1].handler("response", 200, "OK", "");
    assert.strictEqual(xhr.readyState, 1);
    // An abort of a request not sent fires nothing.
    events.length = 0;
    xhr.abort();
    assert.deepStrictEqual(events, []);
});

test("XMLHttpRequest: errors of open, setRequestHeader, send and withCredentials", () => {
    const { XMLHttpRequest } = xmlHttpRequests();
    const xhr = new XMLHttpRequest();
    assert.strictEqual(xhr.readyState, XMLHttpRequest.UNSENT);
    assert.throws(() => xhr.open("GET"), { name: "TypeError" });
    assert.throws(() => xhr.open("BAD METHOD", "http://web/"), { name: "SyntaxError" });
    for (const method of ["CONNECT", "trace", "Track"])
        assert.throws(() => xhr.open(method, "http://web/"), { name: "SecurityError" }, method);
    assert.throws(() => xhr.setRequestHeader("A", "1"), { name: "InvalidStateError" });
    assert.throws(() => xhr.send(), { name: "InvalidStateError" });
    xhr.open("GET", "http://web/", false);
    assert.throws(() => xhr.setRequestHeader("bad name", "1"), { name: "SyntaxError" });
    xhr.withCredentials = 1;
    assert.strictEqual(xhr.withCredentials, true);
    xhr.send();
    assert.throws(() => xhr.send(), { name: "InvalidStateError" });
    assert.throws(() => { xhr.withCredentials = false; }, { name: "InvalidStateError" });
    assert.throws(() => xhr.setRequestHeader("A", "1"), { name: "InvalidStateError" });
    // Only the standard methods are upper-cased.
    xhr.open("patch", "http://web/");
    xhr.send();
});
