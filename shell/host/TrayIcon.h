#pragma once

#include "GObjectPtr.h"

#include <functional>
#include <gtk/gtk.h>

namespace quillorbit {

// The notification-area icon with tip "Quillorbit": a left double-click shows the login window, the right
// button opens the three-item menu. Without a notification area the program runs all the same.
class TrayIcon {
public:
    struct Actions {
        std::function<void()> show;
        std::function<void()> relogin;
        std::function<void()> quit;
    };
    explicit TrayIcon(Actions);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void remove();

private:
    static gboolean buttonPressed(GtkStatusIcon*, GdkEventButton*, gpointer self);
    static void popupMenu(GtkStatusIcon*, guint button, guint activateTime, gpointer self);

    Actions m_actions;
    GObjectPtr<GtkStatusIcon> m_icon;
    GObjectPtr<GtkWidget> m_menu;
};

} // namespace quillorbit
