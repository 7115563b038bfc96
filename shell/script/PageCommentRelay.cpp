#include "PageCommentRelay.h"

#include "ScriptValue.h"

#include <vector>

namespace quillorbit {

namespace {

// What JSON carries of a value, as JSON text; none for what it cannot carry (undefined, a function, a
// cycle).
std::optional<std::string> jsonOf(JSCValue* value)
{
    GCharPtr json(jsc_value_to_json(value, 0));
    jsc_context_clear_exception(jsc_value_get_context(value));
    if (!json)
        return std::nullopt;
    return std::string(json.get());
}

// A value made in the context from JSON text: its objects and arrays, and their prototypes, are the
// context's own.
JSCValuePtr valueFromJson(JSCContext* context, const std::optional<std::string>& json)
{
    JSCValuePtr value = adoptGObject(json ? jsc_value_new_from_json(context, json->c_str()) : nullptr);
    jsc_context_clear_exception(context);
    return value ? value : adoptGObject(jsc_value_new_undefined(context));
}

// Calls a page's function; whatever it raises stays in its own context and is dropped.
void callPageFunction(JSCValue* function, std::initializer_list<JSCValue*> arguments)
{
    std::vector<JSCValue*> values(arguments);
    JSCValuePtr result = adoptGObject(jsc_value_function_callv(function, values.size(), values.data()));
    jsc_context_clear_exception(jsc_value_get_context(function));
}

} // namespace

ForwardedComment PageCommentRelay::forwardedComment(JSCValue* data, JSCValue* uuid)
{
    return { jsonOf(data), jsonOf(uuid) };
}

JSCValuePtr PageCommentRelay::pageHandler(WindowHandle window, const char* member)
{
    JSCContext* context = m_mainFrameContext(window);
    if (!context)
        return {};
    // The caller's reference to the context.
    JSCContextPtr owned = adoptGObject(context);
    JSCValuePtr handler;
    JSCValuePtr object = adoptGObject(jsc_context_get_value(context, "quillorbit"));
    if (object && jsc_value_is_object(object.get())) {
        JSCValuePtr websocket = adoptGObject(jsc_value_object_get_property(object.get(), "websocket"));
        if (websocket && jsc_value_is_object(websocket.get())) {
            handler = adoptGObject(jsc_value_object_get_property(websocket.get(), member));
            if (handler && !jsc_value_is_function(handler.get()))
                handler.clear();
        }
    }
    // A getter of the page's that throws leaves nothing behind.
    jsc_context_clear_exception(context);
    return handler;
}

void PageCommentRelay::deliverComment(WindowHandle display, const ForwardedComment& comment)
{
    JSCValuePtr onMessage = pageHandler(display, "onmessage");
    if (!onMessage)
        return;
    JSCContext* page = jsc_value_get_context(onMessage.get());
    JSCValuePtr data = valueFromJson(page, comment.dataJson);
    JSCValuePtr uuid = valueFromJson(page, comment.uuidJson);
    callPageFunction(onMessage.get(), { data.get(), uuid.get() });
}

bool PageCommentRelay::deliverAcknowledgement(WindowHandle feed, std::string_view uuid)
{
    JSCValuePtr ack = pageHandler(feed, "ack");
    if (!ack)
        return false;
    JSCValuePtr copy = newStringValue(jsc_value_get_context(ack.get()), uuid);
    callPageFunction(ack.get(), { copy.get() });
    return true;
}

} // namespace quillorbit
