/*
 * Builds a MonitorList from GDK's default display, one entry per monitor in GDK's order with its
 * edges and whether it is the primary; with no display, the list is empty.
 */
#include "HostMonitors.h"

#include <gdk/gdk.h>
#include <vector>

namespace quillorbit {

MonitorList monitorListFromDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    std::vector<MonitorGeometry> monitors;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // Right and bottom are x + width and y + height: a 1920-wide monitor at x 0 spans 0 to
        // 1920.
        monitors.push_back({ { area.x, area.y, area.x + area.width, area.y + area.height }, monitor == primary });
    }
    return MonitorList(monitors);
}

} // namespace quillorbit
