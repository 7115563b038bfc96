#include "PageCommentRelay.h"

#include "GObjectPtr.h"

#include <vector>

namespace quillorbit {

namespace {

using JSCValuePtr = GObjectPtr<JSCValue>;

// What JSON carries of a value, as JSON text; none for what it cannot carry (undefined, a function, a
// cycle).
std::optional<std::string> jsonOf(JSCValue* value)
{
    char* json = jsc_value_to_json(value, 0);
    jsc_context_clear_exception(jsc_value_get_context(value));
    if (!json)
        return std::nullopt;
    std::string text(json);
    g_free(json);
    return text;
}

// A value made in the context from JSON text: its objects and arrays, and their prototypes, are the
// context's own.
JSCValue* valueFromJson(JSCContext* context, const std::optional<std::string>& json)
{
    JSCValue* value = json ? jsc_value_new_from_json(context, json->c_str()) : nullptr;
    jsc_context_clear_exception(context);
    return value ? value : jsc_value_new_undefined(context);
}

// Calls a page's function; whatever it raises stays in its own context and is dropped.
void callPageFunction(JSCValue* function, std::initializer_list<JSCValue*> arguments)
{
    std::vector<JSCValue*> values(arguments);
    JSCValue* result = jsc_value_function_callv(function, values.size(), values.data());
    g_clear_object(&result);
    jsc_context_clear_exception(jsc_value_get_context(function));
}

} // namespace

ForwardedComment PageCommentRelay::forwardedComment(JSCValue* data, JSCValue* uuid)
{
    return { jsonOf(data), jsonOf(uuid) };
}

JSCValue* PageCommentRelay::pageHandler(WindowHandle window, const char* member)
{
    JSCContext* context = m_mainFrameContext(window);
    if (!context)
        return nullptr;
    JSCValue* handler = nullptr;
    JSCValuePtr object = JSCValuePtr::adopt(jsc_context_get_value(context, "quillorbit"));
    if (object && jsc_value_is_object(object.get())) {
        JSCValuePtr websocket = JSCValuePtr::adopt(jsc_value_object_get_property(object.get(), "websocket"));
        if (websocket && jsc_value_is_object(websocket.get())) {
            handler = jsc_value_object_get_property(websocket.get(), member);
            if (handler && !jsc_value_is_function(handler))
                g_clear_object(&handler);
        }
    }
    // A getter of the page's that throws leaves nothing behind.
    jsc_context_clear_exception(context);
    g_object_unref(context);
    return handler;
}

void PageCommentRelay::deliverComment(WindowHandle display, const ForwardedComment& comment)
{
    JSCValuePtr onMessage = JSCValuePtr::adopt(pageHandler(display, "onmessage"));
    if (!onMessage)
        return;
    JSCContext* page = jsc_value_get_context(onMessage.get());
    JSCValuePtr data = JSCValuePtr::adopt(valueFromJson(page, comment.dataJson));
    JSCValuePtr uuid = JSCValuePtr::adopt(valueFromJson(page, comment.uuidJson));
    callPageFunction(onMessage.get(), { data.get(), uuid.get() });
}

bool PageCommentRelay::deliverAcknowledgement(WindowHandle feed, std::string_view uuid)
{
    JSCValuePtr ack = JSCValuePtr::adopt(pageHandler(feed, "ack"));
    if (!ack)
        return false;
    GBytes* text = g_bytes_new(uuid.data(), uuid.size());
    JSCValuePtr copy = JSCValuePtr::adopt(jsc_value_new_string_from_bytes(jsc_value_get_context(ack.get()), text));
    g_bytes_unref(text);
    callPageFunction(ack.get(), { copy.get() });
    return true;
}

} // namespace quillorbit
