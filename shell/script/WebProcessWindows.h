#pragma once

#include "DocumentScope.h"
#include "ScriptValue.h"
#include "WebWindows.h"

#include <map>
#include <memory>
#include <webkit2/webkit-web-extension.h>

namespace quillorbit {

// The web windows as the web process reaches them: window work is sent to the program as messages; scripts run here, in the
// page's main frame. Each page of the process has one record, keyed by the page id that the program's
// view and the extension's page share; the program names the window of each id before its first
// document is made.
class WebProcessWindows final : public WebWindows {
public:
    WebProcessWindows() = default;
    ~WebProcessWindows() override;

    // The program's word: the page with this id belongs to this window.
    void namePage(uint64_t pageId, WindowHandle);
    // A page the web process has just made.
    void pageCreated(WebKitWebPage*);
    // The program destroyed the window: its page ends here and now, whenever WebKit frees it.
    void windowDestroyed(WindowHandle);
    // The handle of a page's window; 0 for a page no window of ours owns.
    WindowHandle handleOf(WebKitWebPage*) const;

    // The main frame of a page has a new document: everything of the old one ends, and the new one
    // gets a scope of its own. Answers that scope.
    std::shared_ptr<DocumentScope> mainFrameCleared(WebKitWebPage*);
    // The scope of the page's current main-frame document; null for a page of no window.
    std::shared_ptr<DocumentScope> documentScope(WebKitWebPage*) const;

    WindowHandle createWebWindow(protocol::WindowKind, const ScreenRect&) override;
    void showWindow(WindowHandle, bool show) override;
    void moveToScreen(WindowHandle, int32_t screen) override;
    void destroyWindow(WindowHandle) override;
    void loadHtml(WindowHandle, const std::string& html) override;
    void loadUri(WindowHandle, const std::string& uri) override;
    void runScript(WindowHandle, const std::u16string& script, std::string_view name) override;
    std::u16string title(WindowHandle) override;
    void beginDrag(WindowHandle) override;
    void openBrowser(const std::string& uri) override;

    // Sends a message to the program; false when no page is there to carry it.
    bool sendToProgram(const char* name, GVariant* payload) { return send(name, payload); }

    // The main frame's script context of a window's page; a new reference, or null. Kept until the main
    // frame's next document is made, since the relay asks for it on every comment.
    JSCContext* mainFrameContext(WindowHandle);

private:
    struct PageRecord {
        WebKitWebPage* page { nullptr };
        WindowHandle handle { 0 };
        std::shared_ptr<DocumentScope> scope;
        JSCContextPtr mainFrameContext;
    };

    // Messages go out through any live page; all pages share the web process's one connection, so
    // they arrive in the order sent.
    bool send(const char* name, GVariant* payload);
    PageRecord* recordOf(WindowHandle);
    const PageRecord* recordOf(WebKitWebPage*) const;
    // Finalized: WebKit is freeing the page, and with it the weak reference.
    enum class PageState { Alive, Finalized };
    void endPage(uint64_t pageId, PageState);
    static void forgetContext(PageRecord&);
    static void pageGone(gpointer self, GObject* page);

    std::map<uint64_t, PageRecord> m_pages;
    // Windows the program named before their page was made.
    std::map<uint64_t, WindowHandle> m_names;
    WindowHandle m_nextHandle { protocol::kLoginWindowHandle + 1 };
};

} // namespace quillorbit
