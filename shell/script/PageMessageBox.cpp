#include "PageMessageBox.h"

#include "ScriptValue.h"

#include <memory>

namespace quillorbit {

namespace {

// One box's wait, shared by the waiting call and the answer's callback, which runs even when the wait
// has given up (the page went or its document was replaced).
struct BoxWait {
    BoxWait(WebKitWebPage* page, uint64_t frameId)
        : page(page)
        , frameId(frameId)
    {
    }
    BoxWait(const BoxWait&) = delete;
    BoxWait& operator=(const BoxWait&) = delete;

    GMainLoopPtr loop { g_main_loop_new(nullptr, FALSE) };
    GObjectPtr<GCancellable> cancellable { adoptGObject(g_cancellable_new()) };
    WebKitWebPage* page;
    uint64_t frameId;
    bool answered { false };
    bool ended { false };
    bool confirmed { false };

    void end()
    {
        ended = true;
        g_main_loop_quit(loop.get());
    }
};

using SharedWait = std::shared_ptr<BoxWait>;

void answerReceived(GObject* page, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SharedWait> wait(static_cast<SharedWait*>(data));
    auto reply = adoptGObject(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr));
    if ((*wait)->ended)
        return;
    if (reply) {
        auto answer = protocol::decodeMessageBoxAnswer(webkit_user_message_get_parameters(reply.get()));
        (*wait)->confirmed = answer && answer->confirmed;
    }
    (*wait)->answered = true;
    (*wait)->end();
}

// A new document in the calling frame, or in its page's main frame, ends the call's document.
void documentCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer data)
{
    auto* wait = static_cast<BoxWait*>(data);
    if (page == wait->page && (webkit_frame_is_main_frame(frame) || webkit_frame_get_id(frame) == wait->frameId))
        wait->end();
}

bool waitForAnswer(WebKitWebPage* page, uint64_t frameId, protocol::MessageBoxKind kind, const std::string& text)
{
    auto wait = std::make_shared<BoxWait>(page, frameId);
    // Through the calling page, so that its own view (its window) shows the box and answers it.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(protocol::kMessageBoxRequest, protocol::encode(protocol::MessageBoxRequest { kind, text })),
        wait->cancellable.get(), answerReceived, new SharedWait(wait));
    WebKitScriptWorld* world = webkit_script_world_get_default();
    gulong watch = g_signal_connect(world, "window-object-cleared", G_CALLBACK(documentCleared), wait.get());
    // The counterpart of a modal loop: everything of the main thread goes on being dispatched. A box
    // asked for meanwhile waits in a loop inside this one, so nested boxes return innermost first.
    if (!wait->ended)
        g_main_loop_run(wait->loop.get());
    g_signal_handler_disconnect(world, watch);
    if (!wait->answered)
        g_cancellable_cancel(wait->cancellable.get());
    wait->ended = true;
    return wait->confirmed;
}

struct PageRef {
    explicit PageRef(WebKitWebPage* page) { g_weak_ref_init(&weak, page); }
    ~PageRef() { g_weak_ref_clear(&weak); }
    PageRef(const PageRef&) = delete;
    PageRef& operator=(const PageRef&) = delete;
    GWeakRef weak;
};

} // namespace

MessageBoxShow pageMessageBox(WebKitWebPage* page, WebKitFrame* frame)
{
    auto ref = std::make_shared<PageRef>(page);
    uint64_t frameId = webkit_frame_get_id(frame);
    return [ref, frameId](protocol::MessageBoxKind kind, const std::string& text) {
        auto page = adoptGObject(static_cast<WebKitWebPage*>(g_weak_ref_get(&ref->weak)));
        if (!page)
            return false;
        // The caller's context stays until its script has returned to the main loop, also when its
        // frame got a new document meanwhile: its reference is handed to an idle source, not held here.
        JSCContextPtr caller(jsc_context_get_current());
        bool confirmed = waitForAnswer(page.get(), frameId, kind, text);
        if (caller)
            g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, caller.release(), g_object_unref);
        return confirmed;
    };
}

} // namespace quillorbit
