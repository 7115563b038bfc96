/*
 * Installs the native side of the page WebSocket into one script context. It registers a
 * connection class with send, close and bufferedAmount, and builds an open function that makes a
 * PageWebSocketConnection. The bundled factory is given open, and the class it returns becomes the
 * global WebSocket. Each wrapper object owns a heap shared_ptr to its connection, deleted when the
 * wrapper is collected. The Binding lives as long as the open function.
 */
#include "PageWebSocket.h"

#include "BundledScript.h"
#include "PageWebSocketConnection.h"
#include "ScriptValue.h"

#include <string>

// The native half of the page's WebSocket. The script half, the class the page sees, is the bundled
// websocket.js: it keeps the states and the event handlers, and reaches this half through `open`.

namespace quillorbit {

namespace {

// Holds the registered class, the borrowed cookie provider and a weak reference to the document's
// scope, so the binding never keeps the scope alive.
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
    // A sink that is not a function gives null and no connection; undefined or null text arguments
    // become empty strings.
    if (!jsc_value_is_function(sink))
        return jsc_value_new_null(context);
    auto connection = PageWebSocketConnection::create(optionalStringText(url), sink, binding->cookies, optionalStringText(origin),
        optionalStringText(documentUrl), binding->scope);
    // A failed create also answers null to the script.
    if (!connection)
        return jsc_value_new_null(context);
    // The heap shared_ptr is the object's instance data and is freed by
    // deleteUserData<ConnectionRef> when the object is collected.
    return jsc_value_new_object(context, new ConnectionRef(std::move(connection)), binding->connectionClass);
}

void connectionSend(ConnectionRef* connection, JSCValue* data)
{
    // An ArrayBuffer is sent as binary; any other value is sent as the text of its string form, so
    // the number 5 sends "5".
    if (jsc_value_is_array_buffer(data)) {
        gsize size = 0;
        auto* bytes = static_cast<const uint8_t*>(jsc_value_array_buffer_get_data(data, &size));
        (*connection)->sendBinary(bytes, size);
        return;
    }
    // stringBytes keeps embedded zero bytes in the text.
    std::string text = stringBytes(data);
    (*connection)->sendText(text.data(), text.size());
}

void connectionClose(ConnectionRef* connection, JSCValue* code, JSCValue* reason)
{
    (*connection)->close(static_cast<unsigned short>(jsc_value_to_int32(code)), optionalStringText(reason));
}

double connectionBufferedAmount(ConnectionRef* connection)
{
    // Returned as a double because script numbers are doubles.
    return static_cast<double>((*connection)->bufferedAmount());
}

} // namespace

void installPageWebSocket(JSCContext* context, WebSocketCookieProvider* cookies, std::weak_ptr<DocumentScope> scope)
{
    // The class is registered in this context with no parent or vtable, and its instances are
    // freed by deleteUserData<ConnectionRef>.
    JSCClass* connectionClass = jsc_context_register_class(context, "QuillorbitWebSocketConnection", nullptr, nullptr, deleteUserData<ConnectionRef>);
    jsc_class_add_method(connectionClass, "send", G_CALLBACK(connectionSend), nullptr, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    jsc_class_add_method(connectionClass, "close", G_CALLBACK(connectionClose), nullptr, nullptr, G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_class_add_method(connectionClass, "bufferedAmount", G_CALLBACK(connectionBufferedAmount), nullptr, nullptr, G_TYPE_DOUBLE, 0);

    // The binding is owned by the open function and freed with it by deleteUserData<Binding>.
    auto* binding = new Binding { connectionClass, cookies, std::move(scope) };
    JSCValuePtr open = adoptGObject(jsc_value_new_function(context, "open", G_CALLBACK(openConnection), binding,
        deleteUserData<Binding>, JSC_TYPE_VALUE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    // When the factory gives nothing back, the global WebSocket is left as it was.
    if (JSCValuePtr webSocketClass = adoptGObject(callBundledFactory(context, HtmlResourceId::WebSocketScript, open.get())))
        jsc_context_set_value(context, "WebSocket", webSocketClass.get());
}

} // namespace quillorbit
