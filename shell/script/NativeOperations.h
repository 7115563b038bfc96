#pragma once

#include "NativeCommand.h"
#include "PageCommentRelay.h"
#include "ScriptShell.h"

#include <functional>
#include <jsc/jsc.h>
#include <string>

namespace quillorbit {

// The pages' native operations and their one dispatcher. Every operation runs inside the page's call
// on the web process's main thread; none raises an error into the page.
class NativeOperations {
public:
    using MainFrameContext = PageCommentRelay::MainFrameContext;

    NativeOperations(ScriptShell&, MainFrameContext);
    ~NativeOperations();
    NativeOperations(const NativeOperations&) = delete;
    NativeOperations& operator=(const NativeOperations&) = delete;

    ScriptShell& shell() { return m_shell; }

    // A new function object backed by a NativeCommand of its own.
    JSCValue* makeFunction(JSCContext*, NativeOperation, WindowHandle, const char* name);

    // Runs the command's operation with the call's arguments; answers a new value of the caller's context.
    JSCValue* dispatch(const NativeCommand&, JSCContext* caller, GPtrArray* arguments);

    // Closes windows whose page asked for it once the running script call has returned.
    void runDeferredCloses();

private:
    using Operation = JSCValue* (NativeOperations::*)(const NativeCommand&, JSCContext*, GPtrArray*);
    static const Operation s_operations[kNativeOperationCount];

    JSCValue* configGet(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* configSet(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* monitorOpen(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* monitorClose(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* windowHide(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* windowMove(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* windowClose(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* openBrowser(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* webSocketStart(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* webSocketStop(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* webSocketForward(const NativeCommand&, JSCContext*, GPtrArray*);
    JSCValue* webSocketAck(const NativeCommand&, JSCContext*, GPtrArray*);

    ScriptShell& m_shell;
    PageCommentRelay m_relay;
    std::vector<WindowHandle> m_closing;
    guint m_closeSource { 0 };
};

// Argument i of a call, or undefined (a new reference).
JSCValue* argumentAt(JSCContext*, GPtrArray*, guint index);
// The engine's conversion of a value to text, cut at its first zero unit and at `limit` units.
std::u16string argumentText(JSCValue*, size_t limit);

} // namespace quillorbit
