// The built-in pages' WebSocket class, over the program's own channel. Evaluates to a function of
// open(url, sink, origin, documentUrl), which answers a connection object (send, close, bufferedAmount),
// or null for a bad URL, and reports the connection's events to sink(type, a, b, c): "open", "message"
// (data), "error" and "close" (code, reason, wasClean). The function answers the class.
(function (open) {
    "use strict";
    const CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3;
    function domError(name, message) {
        if (typeof DOMException === "function")
            return new DOMException(message, name);
        const error = new Error(message);
        error.name = name;
        return error;
    }
    function utf8Length(text) {
        let length = 0;
        for (const character of text) {
            const code = character.codePointAt(0);
            length += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        }
        return length;
    }
    class WebSocket {
        #url;
        #readyState = CONNECTING;
        #connection;
        // Bytes of the messages sent while closing or closed: they count as buffered for good.
        #discardedBytes = 0;
        constructor(url) {
            if (arguments.length < 1)
                throw new TypeError("WebSocket needs a URL");
            this.#url = String(url);
            this.onopen = null;
            this.onmessage = null;
            this.onerror = null;
            this.onclose = null;
            const origin = typeof location === "object" && location ? String(location.origin) : "";
            const documentUrl = typeof location === "object" && location ? String(location.href) : "";
            const connection = open(this.#url, (type, a, b, c) => this.#handle(type, a, b, c), origin, documentUrl);
            if (!connection)
                throw domError("SyntaxError", "The URL '" + this.#url + "' is invalid.");
            this.#connection = connection;
        }
        get url() { return this.#url; }
        get readyState() { return this.#readyState; }
        get bufferedAmount() { return this.#connection.bufferedAmount() + this.#discardedBytes; }
        get protocol() { return ""; }
        get extensions() { return ""; }
        get binaryType() { return "arraybuffer"; }
        send(data) {
            if (this.#readyState === CONNECTING)
                throw domError("InvalidStateError", "Still in CONNECTING state.");
            if (ArrayBuffer.isView(data))
                data = data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
            else if (!(data instanceof ArrayBuffer))
                data = String(data);
            if (this.#readyState === OPEN)
                this.#connection.send(data);
            else
                this.#discardedBytes += typeof data === "string" ? utf8Length(data) : data.byteLength;
        }
        close(code, reason) {
            if (code !== undefined) {
                code = Number(code) & 0xffff;
                if (code !== 1000 && (code < 3000 || code > 4999))
                    throw domError("InvalidAccessError", "The close code must be 1000 or between 3000 and 4999.");
            }
            reason = reason === undefined ? "" : String(reason);
            if (utf8Length(reason) > 123)
                throw domError("SyntaxError", "The close reason must not be longer than 123 bytes.");
            if (this.#readyState === CLOSING || this.#readyState === CLOSED)
                return;
            this.#readyState = CLOSING;
            this.#connection.close(code === undefined ? 0 : code, reason);
        }
        #handle(type, a, b, c) {
            let event;
            if (type === "open") {
                this.#readyState = OPEN;
                event = { type };
            } else if (type === "message") {
                event = { type, data: a, origin: "" };
            } else if (type === "error") {
                event = { type };
            } else if (type === "close") {
                this.#readyState = CLOSED;
                event = { type, code: a, reason: b, wasClean: c };
            } else
                return;
            event.target = event.currentTarget = this;
            const handler = this["on" + type];
            if (typeof handler !== "function")
                return;
            try {
                handler.call(this, event);
            } catch (error) {
                if (typeof console === "object" && console && typeof console.error === "function")
                    console.error(String(error));
            }
        }
    }
    for (const [name, value] of [["CONNECTING", CONNECTING], ["OPEN", OPEN], ["CLOSING", CLOSING], ["CLOSED", CLOSED]]) {
        Object.defineProperty(WebSocket, name, { value, enumerable: true });
        Object.defineProperty(WebSocket.prototype, name, { value, enumerable: true });
    }
    return WebSocket;
})
