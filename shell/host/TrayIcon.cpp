#include "TrayIcon.h"

#include "HostIcons.h"

// GtkStatusIcon is the XEmbed notification icon that trays on X11 still show; GTK 3 marks it deprecated.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quillorbit {

namespace {

struct MenuItem {
    const char* label;
    std::function<void()> TrayIcon::Actions::*action;
};

constexpr MenuItem kMenuItems[] = {
    { "显示主界面", &TrayIcon::Actions::show },
    { "重新登录", &TrayIcon::Actions::relogin },
    { "退出", &TrayIcon::Actions::quit },
};

} // namespace

TrayIcon::TrayIcon(Actions actions)
    : m_actions(std::move(actions))
{
    m_icon = GObjectPtr<GtkStatusIcon>::adopt(gtk_status_icon_new_from_pixbuf(programIcon(48)));
    gtk_status_icon_set_tooltip_text(m_icon.get(), "Quillorbit");
    gtk_status_icon_set_title(m_icon.get(), "Quillorbit");
    g_signal_connect(m_icon.get(), "button-press-event", G_CALLBACK(buttonPressed), this);
    g_signal_connect(m_icon.get(), "popup-menu", G_CALLBACK(popupMenu), this);

    // The menu is held, not floating: it has no parent to own it.
    m_menu = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    for (auto& item : kMenuItems) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.label);
        g_object_set_data(G_OBJECT(widget), "quillorbit-action", const_cast<MenuItem*>(&item));
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer self) {
            auto* item = static_cast<const MenuItem*>(g_object_get_data(G_OBJECT(widget), "quillorbit-action"));
            auto& action = static_cast<TrayIcon*>(self)->m_actions.*(item->action);
            if (action)
                action();
        }), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu.get()), widget);
    }
    gtk_widget_show_all(m_menu.get());
}

TrayIcon::~TrayIcon()
{
    remove();
    if (m_menu) {
        gtk_widget_destroy(m_menu.get());
        m_menu.clear();
    }
}

void TrayIcon::remove()
{
    if (!m_icon)
        return;
    gtk_status_icon_set_visible(m_icon.get(), FALSE);
    g_signal_handlers_disconnect_by_data(m_icon.get(), this);
    m_icon.clear();
}

gboolean TrayIcon::buttonPressed(GtkStatusIcon*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<TrayIcon*>(data);
    // A single left click does nothing; a double-click shows the window.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1 && self->m_actions.show)
        self->m_actions.show();
    return FALSE;
}

void TrayIcon::popupMenu(GtkStatusIcon*, guint button, guint activateTime, gpointer data)
{
    auto* self = static_cast<TrayIcon*>(data);
    // At the pointer, by the menu's top-left corner; a choice arrives through the items' activate.
    gtk_menu_popup(GTK_MENU(self->m_menu.get()), nullptr, nullptr, nullptr, nullptr, button, activateTime);
}

} // namespace quillorbit

G_GNUC_END_IGNORE_DEPRECATIONS
