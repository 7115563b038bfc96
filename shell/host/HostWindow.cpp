#include "HostWindow.h"

#include "HostIcons.h"
#include "HostMessageBox.h"
#include "HostShell.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace quillorbit {

HostWindow::HostWindow(HostShell& shell, uint32_t handle, protocol::WindowKind kind, const ScreenRect& rect, WebKitWebView* related)
    : m_shell(shell)
    , m_handle(handle)
    , m_kind(kind)
    , m_rect(rect)
{
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_decorated(window, FALSE);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window)))
        gtk_widget_set_visual(m_window, visual);
    gtk_widget_set_app_paintable(m_window, TRUE);
    // A GTK window cannot be 0 by 0.
    gtk_window_set_default_size(window, std::max(1, rect.width()), std::max(1, rect.height()));
    gtk_window_set_icon_list(window, programIconList());

    switch (kind) {
    case protocol::WindowKind::Login:
        gtk_window_set_resizable(window, FALSE);
        break;
    case protocol::WindowKind::Feed:
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
        gtk_window_set_keep_below(window, TRUE);
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_accept_focus(window, FALSE);
        gtk_window_set_focus_on_map(window, FALSE);
        break;
    case protocol::WindowKind::Display:
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_accept_focus(window, FALSE);
        gtk_window_set_focus_on_map(window, FALSE);
        break;
    }

    m_view = WEBKIT_WEB_VIEW(related
        ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", shell.settingsFor(kind), nullptr)
        : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.webContext(), "settings", shell.settingsFor(kind), nullptr));
    GdkRGBA transparent { 0, 0, 0, 0 };
    webkit_web_view_set_background_color(m_view, &transparent);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
    // Dropped files are refused: the view would load them.
    gtk_drag_dest_unset(GTK_WIDGET(m_view));

    g_signal_connect(m_window, "delete-event", G_CALLBACK(deleteEvent), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(destroyed), this);
    g_signal_connect(m_window, "realize", G_CALLBACK(realized), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
        realized(widget, self);
        return FALSE;
    }), this);
    g_signal_connect(m_view, "close", G_CALLBACK(viewClosed), this);
    g_signal_connect(m_view, "create", G_CALLBACK(createView), this);
    g_signal_connect(m_view, "notify::title", G_CALLBACK(titleChanged), this);
    g_signal_connect(m_view, "user-message-received", G_CALLBACK(userMessageReceived), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(scriptDialog), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(webProcessTerminated), this);

    // Centred on the primary screen.
    const MonitorList& monitors = shell.monitors();
    int32_t x, y;
    monitors.placeOnScreen(0, (monitors.primary().width() - rect.width()) / 2, (monitors.primary().height() - rect.height()) / 2, x, y);
    if (kind == protocol::WindowKind::Feed)
        monitors.placeOnScreen(0, 0, 0, x, y);
    gtk_window_move(window, x, y);
}

HostWindow::~HostWindow()
{
    if (!m_window)
        return;
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_widget_destroy(m_window);
}

std::string HostWindow::title() const
{
    const char* title = gtk_window_get_title(window());
    return title ? title : "";
}

void HostWindow::realized(GtkWidget* widget, gpointer data)
{
    auto* self = static_cast<HostWindow*>(data);
    if (self->m_kind != protocol::WindowKind::Display)
        return;
    // Clicks pass through a display window to what lies beneath it. Set again once mapped, so that the
    // window manager, which copies a window's shape to its frame on a shape change, sees it too.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget, nullptr);
    gtk_widget_input_shape_combine_region(widget, empty);
    cairo_region_destroy(empty);
    // Window managers that do not copy input shapes to their frames (openbox) would still catch the
    // clicks in the frame: give every ancestor up to the root an empty input shape as well.
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    Window window = GDK_WINDOW_XID(gdkWindow);
    for (;;) {
        Window root, parent;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (!parent || parent == root)
            break;
        XShapeCombineRectangles(display, parent, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        window = parent;
    }
}

void HostWindow::show(bool visible)
{
    if (!visible) {
        gtk_widget_hide(m_window);
        return;
    }
    gtk_widget_show(m_window);
    if (m_kind == protocol::WindowKind::Login)
        gtk_window_present(window());
}

void HostWindow::present()
{
    gtk_widget_show(m_window);
    gtk_window_present(window());
}

void HostWindow::moveToScreen(int32_t screen)
{
    int32_t x, y;
    m_screen = screen;
    m_shell.monitors().placeOnScreen(screen, 0, 0, x, y);
    gtk_window_move(window(), x, y);
    gtk_widget_show(m_window);
}

void HostWindow::beginDrag()
{
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // A caption drag follows the mouse while the left button is held; without it there is nothing to
    // follow, and a drag begun anyway would keep the window on the pointer.
    GdkModifierType state {};
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &state);
    if (!(state & GDK_BUTTON1_MASK))
        return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window(), 1, x, y, GDK_CURRENT_TIME);
}

void HostWindow::loadHtml(const std::string& html, const std::string& baseUri)
{
    webkit_web_view_load_html(m_view, html.c_str(), baseUri.empty() ? nullptr : baseUri.c_str());
}

void HostWindow::loadUri(const std::string& uri)
{
    webkit_web_view_load_uri(m_view, uri.c_str());
}

void HostWindow::requestClose()
{
    gtk_widget_destroy(m_window);
}

gboolean HostWindow::deleteEvent(GtkWidget*, GdkEvent*, gpointer)
{
    // A close request always closes the window.
    return FALSE;
}

void HostWindow::destroyed(GtkWidget*, gpointer data)
{
    auto* self = static_cast<HostWindow*>(data);
    g_signal_handlers_disconnect_by_data(self->m_window, self);
    g_signal_handlers_disconnect_by_data(self->m_view, self);
    self->m_window = nullptr;
    // The shell frees this record.
    self->m_shell.windowDestroyed(self->m_handle);
}

void HostWindow::viewClosed(WebKitWebView*, gpointer data)
{
    static_cast<HostWindow*>(data)->requestClose();
}

GtkWidget* HostWindow::createView(WebKitWebView* view, WebKitNavigationAction* action, gpointer)
{
    // A page's request for a new window is served in the same view.
    if (WebKitURIRequest* request = webkit_navigation_action_get_request(action))
        webkit_web_view_load_request(view, request);
    return nullptr;
}

void HostWindow::titleChanged(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<HostWindow*>(data);
    const char* title = webkit_web_view_get_title(self->m_view);
    gtk_window_set_title(self->window(), title ? title : "");
}

gboolean HostWindow::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* self = static_cast<HostWindow*>(data);
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    // The engine's own alert and confirm, left only in frames that do not get the pages' own (empty
    // documents): the engine's round trip stops the whole web process until this box is closed.
    GtkWidget* box = gtk_message_dialog_new(self->window(), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_YES_NO, "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), "Quillorbit");
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_YES);
    return TRUE;
}

void HostWindow::webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    static_cast<HostWindow*>(data)->m_shell.webProcessTerminated(reason);
}

gboolean HostWindow::userMessageReceived(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    auto* self = static_cast<HostWindow*>(data);
    // A box of this window's page: its reply goes back once the box is closed.
    if (g_strcmp0(webkit_user_message_get_name(message), protocol::kMessageBoxRequest) == 0) {
        showMessageBox(*self, self->m_shell.monitors(), message);
        return TRUE;
    }
    return self->m_shell.handleMessage(*self, message);
}

} // namespace quillorbit
