/*
 * Carries out the native calls that pages make through the function objects built by makeFunction.
 * Each function holds a NativeCommand naming its operation and window; callNativeCommand passes it
 * to dispatch, which picks the member from s_operations by that number. Arguments arrive as
 * borrowed engine values, and argumentAt and argumentText turn them into owned values and bounded
 * text. Window closes are queued and run later from a single high-priority idle source, and
 * comments and acknowledgements go through the relay built from the main-frame context lookup.
 */
#include "NativeOperations.h"

#include "CommentRelay.h"
#include "ScriptValue.h"
#include "SettingsStore.h"
#include "Text.h"

namespace quillorbit {

namespace {

JSCValue* callNativeCommand(GPtrArray* arguments, gpointer data)
{
    auto* command = static_cast<NativeCommand*>(data);
    // Answers are made in the context that is running the call.
    JSCContext* caller = jsc_context_get_current();
    return command->operations->dispatch(*command, caller, arguments);
}

} // namespace

JSCValue* argumentAt(JSCContext* context, GPtrArray* arguments, guint index)
{
    // When borrowedArgument gives nothing, undefined stands in; either way the caller gets a
    // reference of its own.
    if (JSCValue* argument = borrowedArgument(arguments, index))
        return JSC_VALUE(g_object_ref(argument));
    return jsc_value_new_undefined(context);
}

std::u16string argumentText(JSCValue* value, size_t limit)
{
    std::string text = stringText(value);
    // A value without a text form (a symbol) raises in the engine; it reads as the empty text.
    jsc_context_clear_exception(jsc_value_get_context(value));
    std::u16string wide = utf8ToUtf16(text);
    // Text is cut at its first NUL, so a value with an embedded NUL keeps only what comes before
    // it, and only then is it limited to limit.
    wide = wide.substr(0, wide.find(u'\0'));
    return std::u16string(cutText(wide, limit));
}

// Indexed by the numbers of NativeOperation, so the entries must keep the enum's order and the
// array must keep kNativeOperationCount entries.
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
    , m_relay(std::move(mainFrameContext))
{
}

NativeOperations::~NativeOperations()
{
    // A pending close source holds this object as its data, so it is removed before the object
    // goes.
    if (m_closeSource)
        g_source_remove(m_closeSource);
}

JSCValue* NativeOperations::makeFunction(JSCContext* context, NativeOperation operation, WindowHandle window, const char* name)
{
    // Freed through deleteUserData when the engine collects the function; the command keeps a raw
    // pointer to this object, so the object has to outlive every function it made.
    auto* command = new NativeCommand { static_cast<int32_t>(operation), window, this };
    return jsc_value_new_function_variadic(context, name, G_CALLBACK(callNativeCommand), command, deleteUserData<NativeCommand>, JSC_TYPE_VALUE);
}

JSCValue* NativeOperations::dispatch(const NativeCommand& command, JSCContext* caller, GPtrArray* arguments)
{
    // Operation numbers outside the table answer undefined instead of indexing past it.
    if (command.operation < 0 || command.operation >= kNativeOperationCount)
        return jsc_value_new_undefined(caller);
    return (this->*s_operations[command.operation])(command, caller, arguments);
}

JSCValue* NativeOperations::configGet(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValuePtr name = JSCValuePtr::adopt(argumentAt(caller, arguments, 0));
    SettingBuffer buffer {};
    readSetting(argumentText(name.get(), kShortTextLimit), buffer);
    // The setting comes back in a fixed buffer; the answer stops at its first NUL, and a buffer
    // with no NUL is taken whole.
    std::u16string_view text(buffer.data(), buffer.size());
    return newStringValue(caller, utf16ToUtf8(text.substr(0, text.find(u'\0')))).release();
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
    // A value that is not a number goes through the engine's int32 conversion, and any exception
    // that conversion raises is cleared so that it does not reach the page.
    int32_t screen = jsc_value_to_int32(index.get());
    jsc_context_clear_exception(caller);
    return jsc_value_new_boolean(caller, m_shell.openDisplayWindow(screen));
}

JSCValue* NativeOperations::monitorClose(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValuePtr index = JSCValuePtr::adopt(argumentAt(caller, arguments, 0));
    // Converted and cleared the same way as in monitorOpen.
    int32_t screen = jsc_value_to_int32(index.get());
    jsc_context_clear_exception(caller);
    return jsc_value_new_boolean(caller, m_shell.closeDisplayWindow(screen));
}

JSCValue* NativeOperations::windowHide(const NativeCommand& command, JSCContext* caller, GPtrArray*)
{
    m_shell.windows().showWindow(command.window, false);
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::windowMove(const NativeCommand& command, JSCContext* caller, GPtrArray*)
{
    m_shell.windows().beginDrag(command.window);
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::windowClose(const NativeCommand& command, JSCContext* caller, GPtrArray*)
{
    // The window goes once the running script call has returned to the main loop.
    if (std::find(m_closing.begin(), m_closing.end(), command.window) == m_closing.end())
        m_closing.push_back(command.window);
    // One idle source serves every close requested before it runs, and the list skips duplicates,
    // so a window asked to close twice is destroyed once.
    if (!m_closeSource) {
        m_closeSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer self) -> gboolean {
            auto* operations = static_cast<NativeOperations*>(self);
            // Cleared before the closes run, so that a close requested during them schedules a new
            // source.
            operations->m_closeSource = 0;
            operations->runDeferredCloses();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    }
    return jsc_value_new_boolean(caller, TRUE);
}

void NativeOperations::runDeferredCloses()
{
    // Moved out first, so that closes requested while windows are being destroyed go into a fresh
    // list for the next idle run.
    std::vector<WindowHandle> closing = std::move(m_closing);
    for (WindowHandle window : closing) {
        m_shell.windows().destroyWindow(window);
        // Destroyed here rather than through the shell: it lets go of the record as when a window is reported gone.
        m_shell.releaseDestroyedWindow(window);
    }
}

JSCValue* NativeOperations::openBrowser(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValuePtr url = JSCValuePtr::adopt(argumentAt(caller, arguments, 0));
    // The URL text is bounded by kBrowserUrlLimit before it is handed on.
    m_shell.windows().openBrowser(utf16ToUtf8(argumentText(url.get(), kBrowserUrlLimit)));
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::webSocketStart(const NativeCommand&, JSCContext* caller, GPtrArray*)
{
    // Called for the feed window it makes when there is none; its answer is not needed here.
    m_shell.feedWindow();
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::webSocketStop(const NativeCommand&, JSCContext* caller, GPtrArray*)
{
    m_shell.destroyFeedWindow();
    return jsc_value_new_boolean(caller, TRUE);
}

JSCValue* NativeOperations::webSocketForward(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    // Without screens nothing is serialised: a page's toJSON does not run.
    if (!arguments || arguments->len < 2 || !activeScreenTable(m_shell.screens()))
        return jsc_value_new_boolean(caller, FALSE);
    // Serialised once here, parsed in each display page.
    ForwardedComment comment = PageCommentRelay::forwardedComment(borrowedArgument(arguments, 0), borrowedArgument(arguments, 1));
    return jsc_value_new_boolean(caller, relayComment(m_shell.screens(), comment, m_relay));
}

JSCValue* NativeOperations::webSocketAck(const NativeCommand&, JSCContext* caller, GPtrArray* arguments)
{
    JSCValue* argument = borrowedArgument(arguments, 0);
    // A missing or non-string identifier answers null, which is distinct from the false of a
    // failed relay.
    if (!argument || !jsc_value_is_string(argument))
        return jsc_value_new_null(caller);
    std::string uuid = stringBytes(argument);
    // An acknowledgement with no feed window makes one.
    PageWindow* feed = m_shell.feedWindow();
    // When there is still no feed window, handle 0 goes to the relay.
    return jsc_value_new_boolean(caller, relayAcknowledgement(feed ? feed->handle() : 0, uuid, m_relay));
}

} // namespace quillorbit
