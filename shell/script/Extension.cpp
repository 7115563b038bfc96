// The web process extension: it joins the pages of the program's windows to the shell's state here.

#include "BundledScript.h"
#include "ConsoleLine.h"
#include "DocumentCookieJar.h"
#include "PageCookieForwarding.h"
#include "PageDocumentCookie.h"
#include "PageWebSocket.h"
#include "PageXmlHttpRequest.h"
#include "WebSocketCookieProvider.h"
#include "HtmlResource.h"
#include "NativeOperations.h"
#include "PageImageRoute.h"
#include "PageMessageBox.h"
#include "ProcessProtocol.h"
#include "ScriptObjects.h"
#include "ScriptShell.h"
#include "ScriptValue.h"
#include "Text.h"
#include "WebProcessWindows.h"

#include <cstdio>
#include <memory>
#include <webkit2/webkit-web-extension.h>

using namespace quillorbit;

namespace {

struct Extension {
    WebProcessWindows windows;
    std::unique_ptr<ScriptShell> shell;
    std::unique_ptr<NativeOperations> operations;
};

Extension* s_extension = nullptr;

// The built-in pages' WebSocket handshakes take their cookies from the document cookie jar.
class JarCookieProvider final : public WebSocketCookieProvider {
public:
    std::string cookieHeaderForUrl(const std::string& url) override { return DocumentCookieJar::shared().cookieHeaderForUrl(url); }
    void didReceiveSetCookie(const std::string& url, const std::string& value) override { DocumentCookieJar::shared().didReceiveSetCookie(url, value); }
};

JarCookieProvider s_cookieProvider;

// The built-in pages run on the program's own network layer: XMLHttpRequest, WebSocket and
// document.cookie. The service's display page keeps WebKit's. What it opens ends with the document.
void installNetworkLayer(JSCContext* context, const char* frameUri, const std::shared_ptr<DocumentScope>& scope)
{
    installPageXmlHttpRequest(context, PageXmlHttpRequestOptions { frameUri }, scope);
    installPageWebSocket(context, &s_cookieProvider, scope);
    JSCValuePtr document = adoptGObject(jsc_context_get_value(context, "document"));
    if (document && jsc_value_is_object(document.get()))
        installPageDocumentCookie(document.get(), frameUri);
}

struct ReadyListener {
    WindowHandle handle;
    bool mainFrame;
};

// The DOMContentLoaded listener of one frame.
void frameDocumentReady(ReadyListener* listener)
{
    if (s_extension)
        s_extension->shell->documentReady(listener->handle, listener->mainFrame);
}

void listenForDocumentReady(JSCContext* context, WindowHandle handle, bool mainFrame)
{
    auto* listener = new ReadyListener { handle, mainFrame };
    JSCValuePtr callback = adoptGObject(jsc_value_new_function(context, nullptr, G_CALLBACK(frameDocumentReady), listener,
        deleteUserData<ReadyListener>, G_TYPE_NONE, 0));
    JSCValuePtr document = adoptGObject(jsc_context_get_value(context, "document"));
    if (document && jsc_value_is_object(document.get())) {
        JSCValuePtr result = adoptGObject(jsc_value_object_invoke_method(document.get(), "addEventListener", G_TYPE_STRING,
            "DOMContentLoaded", JSC_TYPE_VALUE, callback.get(), G_TYPE_NONE));
    }
}

void runInContext(JSCContext* context, HtmlResourceId id)
{
    HtmlResource resource;
    if (auto& text = resource.load(id)) {
        JSCValuePtr result = adoptGObject(evaluateBundledScript(context, utf16ToUtf8(*text), HtmlResource::path(id)));
    }
}

// Script contexts that are still alive, for the check that documents let theirs go. Counted for every
// context the extension has installed objects in; reported on standard error when
// QUILLORBIT_REPORT_CONTEXTS is set.
struct LiveContexts {
    size_t count { 0 };
    bool report { g_getenv("QUILLORBIT_REPORT_CONTEXTS") != nullptr };

    void watch(JSCContext* context)
    {
        if (g_object_get_data(G_OBJECT(context), "quillorbit-watched"))
            return;
        g_object_set_data(G_OBJECT(context), "quillorbit-watched", GINT_TO_POINTER(1));
        ++count;
        g_object_weak_ref(G_OBJECT(context), [](gpointer self, GObject*) { --static_cast<LiveContexts*>(self)->count; }, this);
    }
};

LiveContexts s_liveContexts;

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    WindowHandle handle = s_extension->windows.handleOf(page);
    PageWindow* window = s_extension->shell->windowForHandle(handle);
    if (!window)
        return;
    bool mainFrame = webkit_frame_is_main_frame(frame);
    // A new main-frame document ends everything the old one opened, whatever the new one is.
    std::shared_ptr<DocumentScope> scope = mainFrame ? s_extension->windows.mainFrameCleared(page) : s_extension->windows.documentScope(page);
    if (mainFrame && s_liveContexts.report)
        std::fprintf(stderr, "quillorbit: live script contexts: %zu\n", s_liveContexts.count);
    // The empty first document of a new view is not a page.
    const char* uri = webkit_frame_get_uri(frame);
    if (!uri || !*uri || g_str_equal(uri, "about:blank"))
        return;
    JSCContextPtr owned = adoptGObject(webkit_frame_get_js_context_for_script_world(frame, world));
    JSCContext* context = owned.get();
    s_liveContexts.watch(context);
    // The frame keeps its document's context until its next document: what is installed below lives on
    // that context (the network layer's state, the WebSocket class), and nothing in the page holds it.
    g_object_set_data_full(G_OBJECT(frame), "quillorbit-document-context", g_object_ref(context), g_object_unref);
    // Before the page's own scripts run: alert and confirm in every frame, the quillorbit object in the
    // main frame of the window's first document.
    installMessageBoxes(context, pageMessageBox(page, frame));
    if (window->kind() != protocol::WindowKind::Display)
        installNetworkLayer(context, uri, scope);
    if (mainFrame && bindIntoFirstPage(*window, context, *s_extension->operations) && window->kind() == protocol::WindowKind::Login)
        runInContext(context, HtmlResourceId::Base64Script);
    listenForDocumentReady(context, handle, mainFrame);
    jsc_context_clear_exception(context);
}

int consoleSource(WebKitConsoleMessageSource source)
{
    switch (source) {
    case WEBKIT_CONSOLE_MESSAGE_SOURCE_JAVASCRIPT:
        return 2;
    case WEBKIT_CONSOLE_MESSAGE_SOURCE_NETWORK:
        return 3;
    case WEBKIT_CONSOLE_MESSAGE_SOURCE_CONSOLE_API:
        return 4;
    default:
        return 5;
    }
}

int consoleLevel(WebKitConsoleMessageLevel level)
{
    switch (level) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO:
        return 0;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG:
        return 1;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
        return 2;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
        return 3;
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG:
        return 4;
    }
    return 1;
}

// One line per console message, on standard error. WebKit does not tell a message's type: every
// line says "log".
void consoleMessageSent(WebKitWebPage*, WebKitConsoleMessage* message, gpointer)
{
    std::u16string text = utf8ToUtf16(webkit_console_message_get_text(message) ?: "");
    std::u16string url = utf8ToUtf16(webkit_console_message_get_source_id(message) ?: "");
    std::u16string line = formatConsoleLine({ consoleSource(webkit_console_message_get_source(message)), 0,
        consoleLevel(webkit_console_message_get_level(message)), text, url,
        static_cast<int>(webkit_console_message_get_line(message)) });
    std::string out = utf16ToUtf8(line);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void pageKindReceived(GVariant* payload)
{
    if (auto kind = protocol::decodePageKind(payload)) {
            s_extension->windows.namePage(kind->pageId, kind->handle);
    }
}

void windowDestroyedReceived(GVariant* payload)
{
    if (auto gone = protocol::decodeWindowDestroyed(payload)) {
        s_extension->shell->releaseDestroyedWindow(gone->handle);
        s_extension->windows.windowDestroyed(gone->handle);
    }
}

struct ProgramMessage {
    const char* name;
    void (*run)(GVariant*);
};

const ProgramMessage s_programMessages[] = {
    { protocol::kPageKind, pageKindReceived },
    { protocol::kWindowDestroyed, windowDestroyedReceived },
};

gboolean extensionMessageReceived(WebKitWebExtension*, WebKitUserMessage* message, gpointer)
{
    for (auto& known : s_programMessages) {
        if (g_strcmp0(webkit_user_message_get_name(message), known.name) == 0) {
            known.run(webkit_user_message_get_parameters(message));
            return TRUE;
        }
    }
    return FALSE;
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    s_extension->windows.pageCreated(page);
    g_signal_connect(page, "console-message-sent", G_CALLBACK(consoleMessageSent), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension, const GVariant* data)
{
    auto init = protocol::decodeExtensionInit(const_cast<GVariant*>(data));
    s_extension = new Extension;
    s_extension->shell = std::make_unique<ScriptShell>(s_extension->windows,
        init ? init->monitors : MonitorList {}, init ? init->hosts : ServiceHosts {});
    if (init && init->loginPageId)
        s_extension->windows.namePage(init->loginPageId, protocol::kLoginWindowHandle);
    s_extension->operations = std::make_unique<NativeOperations>(*s_extension->shell,
        [](WindowHandle window) { return s_extension->windows.mainFrameContext(window); });
    // The display page's requests carry the cookies that the built-in pages' answers left.
    forwardStoreCookiesAfterImports([](GVariant* cookies) { s_extension->windows.sendToProgram(protocol::kStoreCookies, cookies); });
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(extensionMessageReceived), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared), nullptr);
    installImageRoute(extension);
}
