#include "NativeOperations.h"

#include "GObjectPtr.h"
#include "SettingsStore.h"
#include "Text.h"

#include <optional>

namespace quillorbit {

namespace {

using JSCValuePtr = GObjectPtr<JSCValue>;

JSCValue* newString(JSCContext* context, std::u16string_view text)
{
    std::string utf8 = utf16ToUtf8(text);
    GBytes* bytes = g_bytes_new(utf8.data(), utf8.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

JSCValue* callNativeCommand(GPtrArray* arguments, gpointer data)
{
    auto* command = static_cast<NativeCommand*>(data);
    JSCContext* caller = jsc_context_get_current();
    return command->operations->dispatch(*command, caller, arguments);
}

void finalizeNativeCommand(gpointer data)
{
    delete static_cast<NativeCommand*>(data);
}

// What JSON carries of a value, as JSON text; none for what it cannot carry (undefined, a function, a
// cycle). JSON.stringify runs in the value's own context.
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

JSCValue* argumentAt(JSCContext* context, GPtrArray* arguments, guint index)
{
    if (arguments && index < arguments->len)
        return JSC_VALUE(g_object_ref(g_ptr_array_index(arguments, index)));
    return jsc_value_new_undefined(context);
}

std::u16string argumentText(JSCValue* value, size_t limit)
{
    char* text = jsc_value_to_string(value);
    // A value without a text form (a symbol) raises in the engine; it reads as the empty text.
    jsc_context_clear_exception(jsc_value_get_context(value));
    if (!text)
        return {};
    std::u16string wide = utf8ToUtf16(text);
    g_free(text);
    wide = wide.substr(0, wide.find(u'\0'));
    return std::u16string(cutText(wide, limit));
}

const NativeOperations::Operation NativeOperations::s_operations[kNativeOperationCount] = {
    &NativeOperations::configGet,
    &NativeOperations::configSet,
    &NativeOperations::monitorOpen,
    &NativeOperations::monitorClose,
    &NativeOperations::windowHide,
    &NativeOperations::windowMove,
    &NativeOperations::windowClose,
    &NativeOperations::openBrowser,
    &NativeOperations::webSocketStart,
    &NativeOperations::webSocketStop,
    &NativeOperations::webSocketForward,
    &NativeOperations::webSocketAck,
};

NativeOperations::NativeOperations(ScriptShell& shell, MainFrameContext mainFrameContext)
    : m_shell(shell)
    , m_mainFrameContext(std::move(mainFrameContext))
{
}

NativeOperations::~NativeOperations()
{
    if (m_closeSource)
        g_source_remove(m_closeSource);
}

JSCValue* NativeOperations::makeFunction(JSCContext* context, NativeOperation operation, WindowHandle window, const char* name)
{
    auto* command = new NativeCommand { static_cast<int32_t>(operation), window, this };
    return jsc_value_new_function_variadic(context, name, G_CALLBACK(callNativeCommand), command, finalizeNativeCommand, JSC_TYPE_VALUE);
}

JSCValue* NativeOperations::dispatch(const NativeCommand& command, JSCContext* caller, GPtrArray* arguments)
{
    if (command.operation < 0 || command.operation >= kNativeOperationCount)
        return jsc_value_new_undefined(caller);
    return (this->*s_operations[command.operation])(command, caller, arguments);
}

JSCValue* NativeOperations::configGet(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValuePtr name = JSCValuePtr::adopt(argumentAt(caller, arguments, 0));
    SettingBuffer buffer {};
    readSetting(argumentText(name.get(), kShortTextLimit), buffer);
    std::u16string_view text(buffer.data(), buffer.size());
    return newString(caller, text.substr(0, text.find(u'\0')));
}

JSCValue* NativeOperations::configSet(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValuePtr name = JSCValuePtr::adopt(argumentAt(caller, arguments, 0));
    JSCValuePtr value = JSCValuePtr::adopt(argumentAt(caller, arguments, 1));
    // A failed write still answers true.
    writeSetting(argumentText(name.get(), kShortTextLimit), argumentText(value.get(), kShortTextLimit));
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::monitorOpen(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValuePtr index = JSCValuePtr::adopt(argumentAt(caller, arguments, 0));
    int32_t screen = jsc_value_to_int32(index.get());
    jsc_context_clear_exception(caller);
    return jsc_value_new_boolean(caller, m_shell.openDisplayWindow(screen));
}

JSCValue* NativeOperations::monitorClose(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValuePtr index = JSCValuePtr::adopt(argumentAt(caller, arguments, 0));
    int32_t screen = jsc_value_to_int32(index.get());
    jsc_context_clear_exception(caller);
    return jsc_value_new_boolean(caller, m_shell.closeDisplayWindow(screen));
}

JSCValue* NativeOperations::windowHide(const NativeCommand& command, JSCContext* caller, GPtrArray*)
{
    m_shell.kit().showWindow(command.window, false);
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::windowMove(const NativeCommand& command, JSCContext* caller, GPtrArray*)
{
    m_shell.kit().beginDrag(command.window);
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::windowClose(const NativeCommand& command, JSCContext* caller, GPtrArray*)
{
    // The window goes once the running script call has returned to the main loop.
    if (std::find(m_closing.begin(), m_closing.end(), command.window) == m_closing.end())
        m_closing.push_back(command.window);
    if (!m_closeSource) {
        m_closeSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer self) -> gboolean {
            auto* operations = static_cast<NativeOperations*>(self);
            operations->m_closeSource = 0;
            operations->runDeferredCloses();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    }
    return jsc_value_new_boolean(caller, TRUE);
}

void NativeOperations::runDeferredCloses()
{
    std::vector<WindowHandle> closing = std::move(m_closing);
    for (WindowHandle window : closing) {
        m_shell.kit().destroyWindow(window);
        // The kit destroyed it on its own: the shell lets go of its record as for a close request.
        m_shell.releaseDestroyedWindow(window);
    }
}

JSCValue* NativeOperations::openBrowser(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValuePtr url = JSCValuePtr::adopt(argumentAt(caller, arguments, 0));
    m_shell.kit().openBrowser(utf16ToUtf8(argumentText(url.get(), kBrowserUrlLimit)));
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::webSocketStart(const NativeCommand&, JSCContext* caller, GPtrArray*)
{
    m_shell.feedWindow();
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::webSocketStop(const NativeCommand&, JSCContext* caller, GPtrArray*)
{
    m_shell.destroyFeedWindow();
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::pageHandler(WindowHandle window, const char* member)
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

JSCValue* NativeOperations::webSocketForward(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    if (!arguments || arguments->len < 2)
        return jsc_value_new_boolean(caller, FALSE);
    ScreenTable* table = activeScreenTable(m_shell.screens());
    if (!table)
        return jsc_value_new_boolean(caller, FALSE);
    // A display page (remote, over plain HTTP) gets values made in its own realm, never the feed page's
    // objects: any object's constructor chain leads into the realm that made it, and in the feed page's
    // to its full quillorbit object. Serialised once, parsed in each page.
    std::optional<std::string> data = jsonOf(JSC_VALUE(g_ptr_array_index(arguments, 0)));
    std::optional<std::string> uuid = jsonOf(JSC_VALUE(g_ptr_array_index(arguments, 1)));
    // Each slot is read when the walk reaches it: a page called before may have opened or closed one.
    for (int i = 0; i < table->usableSlots(); ++i) {
        PageWindow* window = table->slots[i].displayWindow;
        if (!window)
            continue;
        if (JSCValue* onMessage = pageHandler(window->handle(), "onmessage")) {
            JSCContext* page = jsc_value_get_context(onMessage);
            JSCValuePtr pageData = JSCValuePtr::adopt(valueFromJson(page, data));
            JSCValuePtr pageUuid = JSCValuePtr::adopt(valueFromJson(page, uuid));
            callPageFunction(onMessage, { pageData.get(), pageUuid.get() });
            g_object_unref(onMessage);
        }
    }
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::webSocketAck(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    if (!arguments || !arguments->len || !jsc_value_is_string(JSC_VALUE(g_ptr_array_index(arguments, 0))))
        return jsc_value_new_null(caller);
    auto* uuid = JSC_VALUE(g_ptr_array_index(arguments, 0));
    PageWindow* feed = m_shell.feedWindow();
    JSCValue* ack = feed ? pageHandler(feed->handle(), "ack") : nullptr;
    if (!ack)
        return jsc_value_new_boolean(caller, FALSE);
    // The feed page gets a string of its own.
    GBytes* text = jsc_value_to_string_as_bytes(uuid);
    JSCValuePtr copy = JSCValuePtr::adopt(jsc_value_new_string_from_bytes(jsc_value_get_context(ack), text));
    g_bytes_unref(text);
    callPageFunction(ack, { copy.get() });
    g_object_unref(ack);
    return jsc_value_new_boolean(caller, TRUE);
}

} // namespace quillorbit
