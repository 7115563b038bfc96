#include "ScriptObjects.h"

#include "GObjectPtr.h"
#include "ProductVersion.h"
#include "Text.h"

namespace quillorbit {

namespace {

using JSCValuePtr = GObjectPtr<JSCValue>;

struct Member {
    const char* name;
    NativeOperation operation;
};

JSCValuePtr makeObject(JSCContext* context)
{
    return JSCValuePtr::adopt(jsc_value_new_object(context, nullptr, nullptr));
}

void setProperty(JSCValue* object, const char* name, JSCValue* value)
{
    jsc_value_object_set_property(object, name, value);
}

JSCValuePtr makeCommandObject(JSCContext* context, NativeOperations& operations, WindowHandle window, std::initializer_list<Member> members)
{
    JSCValuePtr object = makeObject(context);
    for (auto& member : members)
        setProperty(object.get(), member.name, JSCValuePtr::adopt(operations.makeFunction(context, member.operation, window, member.name)).get());
    return object;
}

JSCValuePtr makeScreensArray(JSCContext* context, ScreenTable& screens)
{
    ScreenTable* table = activeScreenTable(screens);
    if (!table)
        return JSCValuePtr::adopt(jsc_value_new_null(context));
    JSCValuePtr array = JSCValuePtr::adopt(jsc_value_new_array(context, G_TYPE_NONE));
    for (int i = 0; i < table->usableSlots(); ++i) {
        JSCValuePtr screen = makeObject(context);
        setProperty(screen.get(), "width", JSCValuePtr::adopt(jsc_value_new_number(context, table->slots[i].width)).get());
        setProperty(screen.get(), "height", JSCValuePtr::adopt(jsc_value_new_number(context, table->slots[i].height)).get());
        jsc_value_object_set_property_at_index(array.get(), i, screen.get());
    }
    return array;
}

void bindScriptObject(PageWindow& window, JSCContext* context, NativeOperations& operations)
{
    WindowHandle handle = window.handle();
    JSCValuePtr object = makeObject(context);
    std::string version = productVersionUtf8();
    setProperty(object.get(), "version", JSCValuePtr::adopt(jsc_value_new_string(context, version.c_str())).get());
    setProperty(object.get(), "browser", JSCValuePtr::adopt(operations.makeFunction(context, NativeOperation::Browser, handle, "browser")).get());
    setProperty(object.get(), "window", makeCommandObject(context, operations, handle,
        { { "hide", NativeOperation::WindowHide }, { "move", NativeOperation::WindowMove }, { "close", NativeOperation::WindowClose } }).get());
    setProperty(object.get(), "config", makeCommandObject(context, operations, handle,
        { { "get", NativeOperation::ConfigGet }, { "set", NativeOperation::ConfigSet } }).get());
    setProperty(object.get(), "monitor", makeCommandObject(context, operations, handle,
        { { "open", NativeOperation::MonitorOpen }, { "close", NativeOperation::MonitorClose } }).get());
    setProperty(object.get(), "screens", makeScreensArray(context, operations.shell().screens()).get());
    JSCValuePtr websocket = makeCommandObject(context, operations, handle,
        { { "start", NativeOperation::WebSocketStart }, { "stop", NativeOperation::WebSocketStop }, { "forward", NativeOperation::WebSocketForward } });
    setProperty(websocket.get(), "ack", JSCValuePtr::adopt(jsc_value_new_null(context)).get());
    setProperty(object.get(), "websocket", websocket.get());
    jsc_context_set_value(context, "quillorbit", object.get());
}

// The engine's own dialog of the frame, which the program shows as a native message box.
struct MessageBox {
    JSCValuePtr engineDialog;
};

JSCValue* showMessageBox(JSCValue* text, gpointer data)
{
    auto* box = static_cast<MessageBox*>(data);
    JSCContext* context = jsc_value_get_context(text);
    std::string cut = utf16ToUtf8(argumentText(text, kShortTextLimit));
    JSCValuePtr message = JSCValuePtr::adopt(jsc_value_new_string(context, cut.c_str()));
    JSCValue* arguments[] = { message.get() };
    JSCValue* answer = jsc_value_function_callv(box->engineDialog.get(), 1, arguments);
    bool confirmed = answer && jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
    g_clear_object(&answer);
    jsc_context_clear_exception(context);
    return jsc_value_new_boolean(context, confirmed);
}

JSCValue* scriptAlert(JSCValue* text, gpointer data)
{
    g_object_unref(showMessageBox(text, data));
    return jsc_value_new_boolean(jsc_value_get_context(text), TRUE);
}

JSCValue* scriptConfirm(JSCValue* text, gpointer data)
{
    return showMessageBox(text, data);
}

void installMessageBox(JSCContext* context, const char* name, GCallback handler)
{
    JSCValuePtr engineDialog = JSCValuePtr::adopt(jsc_context_get_value(context, name));
    if (!engineDialog || !jsc_value_is_function(engineDialog.get()))
        return;
    auto* box = new MessageBox { engineDialog };
    JSCValuePtr function = JSCValuePtr::adopt(jsc_value_new_function(context, name, handler, box,
        [](gpointer data) { delete static_cast<MessageBox*>(data); }, JSC_TYPE_VALUE, 1, JSC_TYPE_VALUE));
    // Declared with one argument, as the engine's own are.
    JSCValuePtr one = JSCValuePtr::adopt(jsc_value_new_number(context, 1));
    jsc_value_object_define_property_data(function.get(), "length", JSC_VALUE_PROPERTY_CONFIGURABLE, one.get());
    jsc_context_set_value(context, name, function.get());
}

} // namespace

bool bindScriptObjectOnce(PageWindow& window, JSCContext* context, NativeOperations& operations)
{
    if (window.isBound())
        return false;
    window.markBound();
    bindScriptObject(window, context, operations);
    return true;
}

bool bindDisplayObject(PageWindow& window, JSCContext* context, NativeOperations& operations)
{
    if (window.isBound())
        return false;
    window.markBound();
    bindDisplayObjectInto(window, context, operations);
    return true;
}

bool bindIntoFirstPage(PageWindow& window, JSCContext* context, NativeOperations& operations)
{
    if (window.hasFirstPage())
        return false;
    window.markBound();
    if (window.kind() == kit::WindowKind::Display)
        bindDisplayObjectInto(window, context, operations);
    else
        bindScriptObject(window, context, operations);
    return true;
}

void bindDisplayObjectInto(PageWindow& window, JSCContext* context, NativeOperations& operations)
{
    JSCValuePtr object = makeObject(context);
    JSCValuePtr websocket = makeObject(context);
    setProperty(websocket.get(), "onmessage", JSCValuePtr::adopt(jsc_value_new_null(context)).get());
    setProperty(websocket.get(), "ack", JSCValuePtr::adopt(operations.makeFunction(context, NativeOperation::WebSocketAck, window.handle(), "ack")).get());
    setProperty(object.get(), "websocket", websocket.get());
    jsc_context_set_value(context, "quillorbit", object.get());
}

void installMessageBoxes(JSCContext* context)
{
    installMessageBox(context, "alert", G_CALLBACK(scriptAlert));
    installMessageBox(context, "confirm", G_CALLBACK(scriptConfirm));
}

} // namespace quillorbit
