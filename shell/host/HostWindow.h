#pragma once

#include "ProcessProtocol.h"

#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace quillorbit {

class HostShell;

// One web window: an undecorated, transparent GTK window holding a web view. Created hidden, centred
// on the primary screen (the feed window at its top-left corner); the page's document-ready shows it.
class HostWindow {
public:
    HostWindow(HostShell&, uint32_t handle, protocol::WindowKind, const ScreenRect&, WebKitWebView* related);
    // Destroys the window without a destroyed notification (the shell's own closing).
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    uint32_t handle() const { return m_handle; }
    protocol::WindowKind kind() const { return m_kind; }
    GtkWindow* window() const { return GTK_WINDOW(m_window); }
    WebKitWebView* view() const { return m_view; }
    std::string title() const;

    void show(bool);
    void present();
    void moveToScreen(int32_t screen);
    // The screen it was last moved to; -1 before any.
    int32_t screen() const { return m_screen; }
    bool visible() const { return m_window && gtk_widget_get_visible(m_window); }
    void beginDrag();
    void loadHtml(const std::string& html, const std::string& baseUri);
    void loadUri(const std::string& uri);
    // A close request: always allowed; the window is destroyed and the shell told.
    void requestClose();

private:
    static gboolean deleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static void destroyed(GtkWidget*, gpointer self);
    static void viewClosed(WebKitWebView*, gpointer self);
    static GtkWidget* createView(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static void titleChanged(GObject*, GParamSpec*, gpointer self);
    static gboolean userMessageReceived(WebKitWebView*, WebKitUserMessage*, gpointer self);
    static void realized(GtkWidget*, gpointer self);
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

    HostShell& m_shell;
    uint32_t m_handle;
    protocol::WindowKind m_kind;
    ScreenRect m_rect;
    int32_t m_screen { -1 };
    GtkWidget* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
};

} // namespace quillorbit
