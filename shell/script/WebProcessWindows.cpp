/*
 * Tracks each web page of the process by its page id and pairs it with the window handle the
 * program names, whether the name comes before the page exists (held in m_names) or after. Each
 * record keeps the page, its handle, the DocumentScope of its current main-frame document and a
 * cached main-frame script context. A page ends either when the program destroys its window or
 * when WebKit finalizes it. endPage then erases the record, drops the weak reference only for a
 * live page, clears the context and ends the scope. Window work is encoded as protocol messages
 * sent through the login window's page or another tracked page, and scripts run directly in the
 * cached context.
 */
#include "WebProcessWindows.h"

#include "BundledScript.h"
#include "ScriptValue.h"
#include "Text.h"

#include <utility>

namespace quillorbit {

WebProcessWindows::~WebProcessWindows()
{
    // The weak references are dropped so that pageGone cannot be called on this object after it is
    // destroyed.
    for (auto& [id, record] : m_pages) {
        g_object_weak_unref(G_OBJECT(record.page), pageGone, this);
        forgetContext(record);
    }
}

void WebProcessWindows::namePage(uint64_t pageId, WindowHandle handle)
{
    // A name for an unknown id waits in m_names until pageCreated applies it; naming an existing
    // record replaces its handle.
    auto known = m_pages.find(pageId);
    if (known == m_pages.end()) {
        m_names[pageId] = handle;
        return;
    }
    known->second.handle = handle;
}

void WebProcessWindows::pageCreated(WebKitWebPage* page)
{
    uint64_t id = webkit_web_page_get_id(page);
    // operator[] makes a record for a new id, or reuses the record of a repeated id.
    PageRecord& record = m_pages[id];
    record.page = page;
    if (auto named = m_names.find(id); named != m_names.end()) {
        record.handle = named->second;
        // The pending name is used up once it is applied.
        m_names.erase(named);
    }
    g_object_weak_ref(G_OBJECT(page), pageGone, this);
}

void WebProcessWindows::windowDestroyed(WindowHandle handle)
{
    // Ended as Alive because the page object still exists and holds our weak reference.
    for (auto& [id, record] : m_pages) {
        if (record.handle == handle) {
            endPage(id, PageState::Alive);
            return;
        }
    }
}

void WebProcessWindows::endPage(uint64_t pageId, PageState state)
{
    auto it = m_pages.find(pageId);
    if (it == m_pages.end())
        return;
    // The record is moved out and erased before its scope ends, so anything the scope's end
    // triggers finds no record for this page.
    PageRecord record = std::move(it->second);
    m_pages.erase(it);
    // For a finalized page the weak reference is already spent, so only a live page is unreffed.
    if (state == PageState::Alive)
        g_object_weak_unref(G_OBJECT(record.page), pageGone, this);
    forgetContext(record);
    if (record.scope)
        record.scope->end();
}

void WebProcessWindows::pageGone(gpointer data, GObject* page)
{
    auto* self = static_cast<WebProcessWindows*>(data);
    for (auto& [id, record] : self->m_pages) {
        // Matched by object pointer alone, comparing against the page being finalized.
        if (G_OBJECT(record.page) == page) {
            self->endPage(id, PageState::Finalized);
            return;
        }
    }
}

void WebProcessWindows::forgetContext(PageRecord& record)
{
    record.mainFrameContext.clear();
}

WindowHandle WebProcessWindows::handleOf(WebKitWebPage* page) const
{
    const PageRecord* record = recordOf(page);
    return record ? record->handle : 0;
}

WebProcessWindows::PageRecord* WebProcessWindows::recordOf(WindowHandle handle)
{
    // Handle 0 never matches, so records that are not yet named cannot be found by handle.
    if (!handle)
        return nullptr;
    for (auto& [id, record] : m_pages) {
        if (record.handle == handle)
            return &record;
    }
    return nullptr;
}

const WebProcessWindows::PageRecord* WebProcessWindows::recordOf(WebKitWebPage* page) const
{
    // Looked up by page id, the key the program's view and the extension share.
    auto it = m_pages.find(webkit_web_page_get_id(page));
    return it == m_pages.end() ? nullptr : &it->second;
}

std::shared_ptr<DocumentScope> WebProcessWindows::mainFrameCleared(WebKitWebPage* page)
{
    auto it = m_pages.find(webkit_web_page_get_id(page));
    if (it == m_pages.end())
        return nullptr;
    PageRecord& record = it->second;
    forgetContext(record);
    // The new scope is installed before the old one ends. On the first document there is no old
    // scope to end; on each later one, the previous scope ends here.
    if (auto old = std::exchange(record.scope, DocumentScope::create()))
        old->end();
    return record.scope;
}

std::shared_ptr<DocumentScope> WebProcessWindows::documentScope(WebKitWebPage* page) const
{
    const PageRecord* record = recordOf(page);
    return record ? record->scope : nullptr;
}

bool WebProcessWindows::send(const char* name, GVariant* payload)
{
    WebKitWebPage* through = nullptr;
    // The login page is preferred; otherwise the page with the smallest id.
    if (PageRecord* login = recordOf(protocol::kLoginWindowHandle))
        through = login->page;
    if (!through && !m_pages.empty())
        through = m_pages.begin()->second.page;
    if (!through) {
        // The sunk payload is owned by the pointer and released on return.
        GVariantPtr dropped(g_variant_ref_sink(payload));
        return false;
    }
    webkit_web_page_send_message_to_view(through, webkit_user_message_new(name, payload), nullptr, nullptr, nullptr);
    return true;
}

WindowHandle WebProcessWindows::createWebWindow(protocol::WindowKind kind, const ScreenRect& rect)
{
    // The counter advances only after the create message was sent; a failure returns 0 and keeps
    // the number.
    WindowHandle handle = m_nextHandle;
    if (!send(protocol::kCreateWindow, protocol::encode(protocol::CreateWindow { handle, kind, rect })))
        return 0;
    ++m_nextHandle;
    return handle;
}

void WebProcessWindows::showWindow(WindowHandle handle, bool show)
{
    send(protocol::kShowWindow, protocol::encode(protocol::ShowWindow { handle, show }));
}

void WebProcessWindows::moveToScreen(WindowHandle handle, int32_t screen)
{
    send(protocol::kMoveToScreen, protocol::encode(protocol::MoveToScreen { handle, screen }));
}

void WebProcessWindows::destroyWindow(WindowHandle handle)
{
    send(protocol::kDestroyWindow, protocol::encode(protocol::DestroyWindow { handle }));
    // What the page's document opened ends now, not when WebKit gets round to freeing the page.
    windowDestroyed(handle);
}

void WebProcessWindows::loadHtml(WindowHandle handle, const std::string& html)
{
    send(protocol::kLoadHtml, protocol::encode(protocol::LoadHtml { handle, html, "" }));
}

void WebProcessWindows::loadUri(WindowHandle handle, const std::string& uri)
{
    send(protocol::kLoadUri, protocol::encode(protocol::LoadUri { handle, uri }));
}

void WebProcessWindows::beginDrag(WindowHandle handle)
{
    send(protocol::kBeginDrag, protocol::encode(protocol::BeginDrag { handle }));
}

void WebProcessWindows::openBrowser(const std::string& uri)
{
    send(protocol::kOpenBrowser, protocol::encode(protocol::OpenBrowser { uri }));
}

JSCContext* WebProcessWindows::mainFrameContext(WindowHandle handle)
{
    PageRecord* record = recordOf(handle);
    if (!record)
        return nullptr;
    // A cached context is returned with an extra reference for the caller.
    if (record->mainFrameContext)
        return JSC_CONTEXT(g_object_ref(record->mainFrameContext.get()));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(record->page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSCContext* context = frame ? webkit_frame_get_js_context(frame) : nullptr;
    // Kept in the record until forgetContext clears it, on the next main-frame document or when
    // the page ends.
    if (context)
        record->mainFrameContext = JSCContextPtr(context);
    return context;
}

void WebProcessWindows::runScript(WindowHandle handle, const std::u16string& script, std::string_view name)
{
    // Adopting takes over the caller's reference, so the context is released when the function
    // returns.
    JSCContextPtr context = adoptGObject(mainFrameContext(handle));
    if (!context)
        return;
    std::string text = utf16ToUtf8(script);
    // Its failure is reported and cleared: it must not leak into the next call.
    JSCValuePtr result = adoptGObject(evaluateBundledScript(context.get(), text, name));
}

std::u16string WebProcessWindows::title(WindowHandle handle)
{
    JSCContextPtr context = adoptGObject(mainFrameContext(handle));
    if (!context)
        return u"notitle";
    std::u16string title = u"notitle";
    JSCValuePtr document = adoptGObject(jsc_context_get_value(context.get(), "document"));
    if (document && jsc_value_is_object(document.get())) {
        JSCValuePtr value = adoptGObject(jsc_value_object_get_property(document.get(), "title"));
        // A title that is not a string leaves "notitle".
        if (value && jsc_value_is_string(value.get()))
            title = utf8ToUtf16(stringText(value.get()));
    }
    // The document is released early; the context is released on return.
    document.clear();
    // Clears any exception left by reading document or title.
    jsc_context_clear_exception(context.get());
    return title;
}

} // namespace quillorbit
