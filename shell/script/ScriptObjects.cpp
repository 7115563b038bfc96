/*
 * Builds the quillorbit object in a page's script context, along with the alert and confirm
 * globals. Each native member is a function from NativeOperations::makeFunction, bound to the
 * window's handle, so every call reaches the dispatcher with the window it came from. Display
 * windows get only websocket.onmessage and websocket.ack. Other windows get the full object, whose
 * websocket.ack starts as null. Both message box functions share one MessageBoxShow through a
 * shared_ptr.
 */
#include "ScriptObjects.h"

#include "ProductVersion.h"
#include "ScriptValue.h"
#include "Text.h"

#include <memory>

namespace quillorbit {

namespace {

struct Member {
    const char* name;
    NativeOperation operation;
};

JSCValuePtr makeObject(JSCContext* context)
{
    return adoptGObject(jsc_value_new_object(context, nullptr, nullptr));
}

void setProperty(JSCValue* object, const char* name, JSCValue* value)
{
    jsc_value_object_set_property(object, name, value);
}

// Each member's name serves both as the property name and as the name given to its native
// function.
JSCValuePtr makeCommandObject(JSCContext* context, NativeOperations& operations, WindowHandle window, std::initializer_list<Member> members)
{
    JSCValuePtr object = makeObject(context);
    for (auto& member : members)
        setProperty(object.get(), member.name, adoptGObject(operations.makeFunction(context, member.operation, window, member.name)).get());
    return object;
}

// Null when activeScreenTable finds no table; otherwise one { width, height } object per usable
// slot, e.g. two usable slots give an array of two such objects, with any further slots left out.
JSCValuePtr makeScreensArray(JSCContext* context, ScreenTable& screens)
{
    ScreenTable* table = activeScreenTable(screens);
    if (!table)
        return adoptGObject(jsc_value_new_null(context));
    JSCValuePtr array = adoptGObject(jsc_value_new_array(context, G_TYPE_NONE));
    for (int i = 0; i < table->usableSlots(); ++i) {
        JSCValuePtr screen = makeObject(context);
        setProperty(screen.get(), "width", adoptGObject(jsc_value_new_number(context, table->slots[i].width)).get());
        setProperty(screen.get(), "height", adoptGObject(jsc_value_new_number(context, table->slots[i].height)).get());
        jsc_value_object_set_property_at_index(array.get(), i, screen.get());
    }
    return array;
}

void bindScriptObject(PageWindow& window, JSCContext* context, NativeOperations& operations)
{
    WindowHandle handle = window.handle();
    JSCValuePtr object = makeObject(context);
    std::string version = productVersionUtf8();
    setProperty(object.get(), "version", newStringValue(context, version).get());
    setProperty(object.get(), "browser", adoptGObject(operations.makeFunction(context, NativeOperation::Browser, handle, "browser")).get());
    setProperty(object.get(), "window", makeCommandObject(context, operations, handle,
        { { "hide", NativeOperation::WindowHide }, { "move", NativeOperation::WindowMove }, { "close", NativeOperation::WindowClose } }).get());
    setProperty(object.get(), "config", makeCommandObject(context, operations, handle,
        { { "get", NativeOperation::ConfigGet }, { "set", NativeOperation::ConfigSet } }).get());
    setProperty(object.get(), "monitor", makeCommandObject(context, operations, handle,
        { { "open", NativeOperation::MonitorOpen }, { "close", NativeOperation::MonitorClose } }).get());
    setProperty(object.get(), "screens", makeScreensArray(context, operations.shell().screens()).get());
    JSCValuePtr websocket = makeCommandObject(context, operations, handle,
        { { "start", NativeOperation::WebSocketStart }, { "stop", NativeOperation::WebSocketStop }, { "forward", NativeOperation::WebSocketForward } });
    // The feed page sets quillorbit.websocket.ack itself; PageCommentRelay looks it up there and
    // calls it only if it is then a function.
    setProperty(websocket.get(), "ack", adoptGObject(jsc_value_new_null(context)).get());
    setProperty(object.get(), "websocket", websocket.get());
    jsc_context_set_value(context, "quillorbit", object.get());
}

struct MessageBoxFunction {
    protocol::MessageBoxKind kind;
    std::shared_ptr<const MessageBoxShow> show;
};

// alert always answers true; confirm answers whatever `show` returned. The text is the first
// argument converted by argumentText and cut to kShortTextLimit units.
gboolean showMessageBox(JSCValue* text, gpointer data)
{
    auto* box = static_cast<MessageBoxFunction*>(data);
    bool confirmed = (*box->show)(box->kind, utf16ToUtf8(argumentText(text, kShortTextLimit)));
    return box->kind == protocol::MessageBoxKind::Alert || confirmed;
}

void installMessageBox(JSCContext* context, const char* name, protocol::MessageBoxKind kind, std::shared_ptr<const MessageBoxShow> show)
{
    // The box is freed together with the function through deleteUserData, so it holds `show` only
    // as long as the function lives.
    auto* box = new MessageBoxFunction { kind, std::move(show) };
    JSCValuePtr function = adoptGObject(jsc_value_new_function(context, name, G_CALLBACK(showMessageBox), box,
        deleteUserData<MessageBoxFunction>, G_TYPE_BOOLEAN, 1, JSC_TYPE_VALUE));
    // Declared with one argument, as the engine's own are.
    JSCValuePtr one = adoptGObject(jsc_value_new_number(context, 1));
    // Only the configurable flag is given, so length is left neither writable nor enumerable.
    jsc_value_object_define_property_data(function.get(), "length", JSC_VALUE_PROPERTY_CONFIGURABLE, one.get());
    jsc_context_set_value(context, name, function.get());
}

void bindDisplayObjectInto(PageWindow& window, JSCContext* context, NativeOperations& operations)
{
    JSCValuePtr object = makeObject(context);
    JSCValuePtr websocket = makeObject(context);
    // Starts null; the display page sets its own onmessage, which deliverComment calls only if it
    // is then a function.
    setProperty(websocket.get(), "onmessage", adoptGObject(jsc_value_new_null(context)).get());
    setProperty(websocket.get(), "ack", adoptGObject(operations.makeFunction(context, NativeOperation::WebSocketAck, window.handle(), "ack")).get());
    setProperty(object.get(), "websocket", websocket.get());
    jsc_context_set_value(context, "quillorbit", object.get());
}

} // namespace

bool bindIntoFirstPage(PageWindow& window, JSCContext* context, NativeOperations& operations)
{
    // Once the owner has marked the first page, later documents get no object and the call answers
    // false.
    if (window.hasFirstPage())
        return false;
    if (window.kind() == protocol::WindowKind::Display)
        bindDisplayObjectInto(window, context, operations);
    else
        bindScriptObject(window, context, operations);
    return true;
}

void installMessageBoxes(JSCContext* context, MessageBoxShow show)
{
    // One shared copy serves both functions, so `show` is moved only once.
    auto shared = std::make_shared<const MessageBoxShow>(std::move(show));
    installMessageBox(context, "alert", protocol::MessageBoxKind::Alert, shared);
    installMessageBox(context, "confirm", protocol::MessageBoxKind::Confirm, shared);
}

} // namespace quillorbit
