/*
 * Maps window handles to web pages in the web process and turns window work into messages to the
 * program. Each message is sent through the login window's page, or else through the page with the
 * smallest handle. Pages are held by weak reference, and pageGone drops a finalized page together
 * with its cached context. Each window's main-frame script context is cached with its own
 * reference until mainFrameCleared or removal; runScript and title borrow it for one call. New
 * handles count up from just after the login handle and advance only when the create message was
 * sent.
 */
#include "WebProcessKit.h"

#include "Text.h"

namespace quillorbit {

void WebProcessKit::addPage(WindowHandle handle, WebKitWebPage* page)
{
    // Removing first drops any earlier page's weak reference and cached context for this handle,
    // so re-adding never leaves two weak references.
    removePage(handle);
    m_pages[handle] = page;
    // pageGone gets this object as its data, so it runs against this kit when WebKit finalizes the
    // page.
    g_object_weak_ref(G_OBJECT(page), pageGone, this);
}

void WebProcessKit::removePage(WindowHandle handle)
{
    // The cached context is dropped even when the handle has no page.
    mainFrameCleared(handle);
    auto it = m_pages.find(handle);
    if (it == m_pages.end())
        return;
    g_object_weak_unref(G_OBJECT(it->second), pageGone, this);
    m_pages.erase(it);
}

void WebProcessKit::pageGone(gpointer data, GObject* page)
{
    auto* self = static_cast<WebProcessKit*>(data);
    // handleOf answers 0 for an unknown page, and then there is no context to clear.
    if (WindowHandle handle = self->handleOf(reinterpret_cast<WebKitWebPage*>(page)))
        self->mainFrameCleared(handle);
    // Entries are matched by object pointer; the weak reference is already spent during
    // finalization, so it is not unreffed here.
    std::erase_if(self->m_pages, [page](auto& entry) { return G_OBJECT(entry.second) == page; });
}

WebKitWebPage* WebProcessKit::page(WindowHandle handle) const
{
    auto it = m_pages.find(handle);
    return it == m_pages.end() ? nullptr : it->second;
}

WindowHandle WebProcessKit::handleOf(WebKitWebPage* page) const
{
    for (auto& [handle, known] : m_pages) {
        if (known == page)
            return handle;
    }
    return 0;
}

bool WebProcessKit::send(const char* name, GVariant* payload)
{
    // The login page is preferred; otherwise the map's first entry, which holds the smallest
    // handle.
    WebKitWebPage* through = page(kit::kLoginWindowHandle);
    if (!through && !m_pages.empty())
        through = m_pages.begin()->second;
    if (!through) {
        // With no page to carry it, the floating payload is sunk and released so it does not leak,
        // and false is returned.
        g_variant_unref(g_variant_ref_sink(payload));
        return false;
    }
    webkit_web_page_send_message_to_view(through, webkit_user_message_new(name, payload), nullptr, nullptr, nullptr);
    return true;
}

WindowHandle WebProcessKit::createWebWindow(kit::WindowKind kind, const ScreenRect& rect)
{
    // The handle is used up only on a successful send; after a failed send, 0 is returned and the
    // same number is offered next time.
    WindowHandle handle = m_nextHandle;
    if (!send(kit::kCreateWindow, kit::encode(kit::CreateWindow { handle, kind, rect })))
        return 0;
    ++m_nextHandle;
    return handle;
}

void WebProcessKit::showWindow(WindowHandle handle, bool show)
{
    send(kit::kShowWindow, kit::encode(kit::ShowWindow { handle, show }));
}

void WebProcessKit::moveToScreen(WindowHandle handle, int32_t screen)
{
    send(kit::kMoveToScreen, kit::encode(kit::MoveToScreen { handle, screen }));
}

void WebProcessKit::destroyWindow(WindowHandle handle)
{
    send(kit::kDestroyWindow, kit::encode(kit::DestroyWindow { handle }));
}

void WebProcessKit::loadHtml(WindowHandle handle, const std::string& html)
{
    send(kit::kLoadHtml, kit::encode(kit::LoadHtml { handle, html, "" }));
}

void WebProcessKit::loadUri(WindowHandle handle, const std::string& uri)
{
    send(kit::kLoadUri, kit::encode(kit::LoadUri { handle, uri }));
}

void WebProcessKit::beginDrag(WindowHandle handle)
{
    send(kit::kBeginDrag, kit::encode(kit::BeginDrag { handle }));
}

void WebProcessKit::openBrowser(const std::string& uri)
{
    send(kit::kOpenBrowser, kit::encode(kit::OpenBrowser { uri }));
}

JSCContext* WebProcessKit::mainFrameContext(WindowHandle handle)
{
    // A cached context is returned with an extra reference, so the caller unrefs it on every path.
    if (auto cached = m_mainFrameContexts.find(handle); cached != m_mainFrameContexts.end())
        return JSC_CONTEXT(g_object_ref(cached->second));
    WebKitWebPage* webPage = page(handle);
    if (!webPage)
        return nullptr;
    // The deprecated main-frame accessor is used with its warnings silenced.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(webPage);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSCContext* context = frame ? webkit_frame_get_js_context(frame) : nullptr;
    // The cache takes its own reference; the one returned belongs to the caller.
    if (context)
        m_mainFrameContexts[handle] = JSC_CONTEXT(g_object_ref(context));
    return context;
}

void WebProcessKit::mainFrameCleared(WindowHandle handle)
{
    if (auto cached = m_mainFrameContexts.find(handle); cached != m_mainFrameContexts.end()) {
        g_object_unref(cached->second);
        m_mainFrameContexts.erase(cached);
    }
}

void WebProcessKit::runScript(WindowHandle handle, const std::u16string& script)
{
    JSCContext* context = mainFrameContext(handle);
    if (!context)
        return;
    std::string text = utf16ToUtf8(script);
    JSCValue* result = jsc_context_evaluate(context, text.data(), text.size());
    // The script's result is not used, only released.
    g_clear_object(&result);
    // A script's own failure is the page's matter; it must not leak into the next call.
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

std::u16string WebProcessKit::title(WindowHandle handle)
{
    JSCContext* context = mainFrameContext(handle);
    if (!context)
        return u"notitle";
    std::u16string title = u"notitle";
    JSCValue* document = jsc_context_get_value(context, "document");
    // Only a string title replaces "notitle"; a document whose title property is not a string
    // keeps it.
    if (document && jsc_value_is_object(document)) {
        JSCValue* value = jsc_value_object_get_property(document, "title");
        if (value && jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            title = utf8ToUtf16(text);
            g_free(text);
        }
        g_clear_object(&value);
    }
    g_clear_object(&document);
    // Clears any exception left by the property reads before the context is released.
    jsc_context_clear_exception(context);
    g_object_unref(context);
    return title;
}

} // namespace quillorbit
