#include "PageWebSocket.h"

#include "PageWebSocketConnection.h"

#include <string>

namespace quillorbit {

namespace {

// The script half: the class the page sees. It keeps the states and the event handlers, and reaches the
// native half through `open`, which returns a connection object (or null for a bad URL) and reports events
// to the sink function it is given.
constexpr const char* pageWebSocketScript = R"JS(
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
        get bufferedAmount() { return this.#connection.bufferedAmount(); }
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
)JS";

std::string stringArgument(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return { };
    char* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

struct Binding {
    JSCClass* connectionClass;
    WebSocketCookieProvider* cookies;
    std::weak_ptr<DocumentScope> scope;
};

// The script wrapper of a connection holds one reference to it.
using ConnectionRef = std::shared_ptr<PageWebSocketConnection>;

JSCValue* openConnection(JSCValue* url, JSCValue* sink, JSCValue* origin, JSCValue* documentUrl, gpointer userData)
{
    auto* binding = static_cast<Binding*>(userData);
    JSCContext* context = jsc_value_get_context(url);
    if (!jsc_value_is_function(sink))
        return jsc_value_new_null(context);
    auto connection = PageWebSocketConnection::create(stringArgument(url), sink, binding->cookies, stringArgument(origin),
        stringArgument(documentUrl), binding->scope);
    if (!connection)
        return jsc_value_new_null(context);
    return jsc_value_new_object(context, new ConnectionRef(std::move(connection)), binding->connectionClass);
}

void connectionSend(ConnectionRef* connection, JSCValue* data)
{
    if (jsc_value_is_array_buffer(data)) {
        gsize size = 0;
        auto* bytes = static_cast<const uint8_t*>(jsc_value_array_buffer_get_data(data, &size));
        (*connection)->sendBinary(bytes, size);
        return;
    }
    GBytes* text = jsc_value_to_string_as_bytes(data);
    gsize size = 0;
    const char* bytes = text ? static_cast<const char*>(g_bytes_get_data(text, &size)) : "";
    (*connection)->sendText(bytes ? bytes : "", size);
    if (text)
        g_bytes_unref(text);
}

void connectionClose(ConnectionRef* connection, JSCValue* code, JSCValue* reason)
{
    (*connection)->close(static_cast<unsigned short>(jsc_value_to_int32(code)), stringArgument(reason));
}

double connectionBufferedAmount(ConnectionRef* connection)
{
    return static_cast<double>((*connection)->bufferedAmount());
}

void destroyConnection(gpointer connection)
{
    delete static_cast<ConnectionRef*>(connection);
}

} // namespace

void installPageWebSocket(JSCContext* context, WebSocketCookieProvider* cookies, std::weak_ptr<DocumentScope> scope)
{
    JSCClass* connectionClass = jsc_context_register_class(context, "QuillorbitWebSocketConnection", nullptr, nullptr, destroyConnection);
    jsc_class_add_method(connectionClass, "send", G_CALLBACK(connectionSend), nullptr, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    jsc_class_add_method(connectionClass, "close", G_CALLBACK(connectionClose), nullptr, nullptr, G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_class_add_method(connectionClass, "bufferedAmount", G_CALLBACK(connectionBufferedAmount), nullptr, nullptr, G_TYPE_DOUBLE, 0);

    auto* binding = new Binding { connectionClass, cookies, std::move(scope) };
    JSCValue* open = jsc_value_new_function(context, "open", G_CALLBACK(openConnection), binding,
        [](gpointer data) { delete static_cast<Binding*>(data); }, JSC_TYPE_VALUE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE,
        JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* factory = jsc_context_evaluate(context, pageWebSocketScript, -1);
    JSCValue* webSocketClass = jsc_value_function_call(factory, JSC_TYPE_VALUE, open, G_TYPE_NONE);
    jsc_context_set_value(context, "WebSocket", webSocketClass);
    g_object_unref(webSocketClass);
    g_object_unref(factory);
    g_object_unref(open);
}

} // namespace quillorbit
