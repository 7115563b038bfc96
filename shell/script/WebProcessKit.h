#pragma once

#include "Kit.h"

#include <map>
#include <webkit2/webkit-web-extension.h>

namespace quillorbit {

// The kit in the web process: window work is sent to the program as messages; scripts run here, in the
// page's main frame. Pages join when the program tells them their window.
class WebProcessKit final : public Kit {
public:
    WebProcessKit() = default;

    void addPage(WindowHandle, WebKitWebPage*);
    void removePage(WindowHandle);
    WebKitWebPage* page(WindowHandle) const;
    // The handle of a page's window; 0 for a page the program has not yet named.
    WindowHandle handleOf(WebKitWebPage*) const;

    WindowHandle createWebWindow(kit::WindowKind, const ScreenRect&) override;
    void showWindow(WindowHandle, bool show) override;
    void moveToScreen(WindowHandle, int32_t screen) override;
    void destroyWindow(WindowHandle) override;
    void loadHtml(WindowHandle, const std::string& html) override;
    void loadUri(WindowHandle, const std::string& uri) override;
    void runScript(WindowHandle, const std::u16string& script) override;
    std::u16string title(WindowHandle) override;
    void beginDrag(WindowHandle) override;
    void openBrowser(const std::string& uri) override;

    // Sends a message to the program; false when no page is there to carry it.
    bool sendToProgram(const char* name, GVariant* payload) { return send(name, payload); }

    // The main frame's script context of a window's page; a new reference, or null. Kept until the main
    // frame's next document is made (mainFrameCleared), since the relay asks for it on every comment.
    JSCContext* mainFrameContext(WindowHandle);
    void mainFrameCleared(WindowHandle);

private:
    // Messages go out through any live page; all pages share the web process's one connection, so
    // they arrive in the order sent.
    bool send(const char* name, GVariant* payload);
    static void pageGone(gpointer self, GObject* page);

    std::map<WindowHandle, WebKitWebPage*> m_pages;
    std::map<WindowHandle, JSCContext*> m_mainFrameContexts;
    WindowHandle m_nextHandle { kit::kLoginWindowHandle + 1 };
};

} // namespace quillorbit
