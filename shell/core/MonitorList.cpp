/*
 * Turns the windowing system's monitor reports into one screen numbering. The constructor picks
 * the flagged primary monitor, or the first monitor when none is flagged, shifts every rectangle
 * so that monitor's top-left corner becomes the origin, and passes the rest to fill, which sorts
 * them. screenRect maps an index to a rectangle, and placeOnScreen adds the origin back to give
 * windowing-system coordinates.
 */
#include "MonitorList.h"

#include <algorithm>

namespace quillorbit {

bool monitorRectLess(const ScreenRect& a, const ScreenRect& b)
{
    return a.left < b.left || (a.left == b.left && a.top < b.top);
}

MonitorList::MonitorList(std::span<const MonitorGeometry> monitors)
{
    if (monitors.empty())
        return;
    auto primaryMonitor = std::find_if(monitors.begin(), monitors.end(), [](auto& m) { return m.primary; });
    if (primaryMonitor == monitors.end())
        primaryMonitor = monitors.begin();
    int32_t originX = primaryMonitor->rect.left;
    int32_t originY = primaryMonitor->rect.top;

    std::vector<ScreenRect> collected;
    for (auto& monitor : monitors) {
        // Example: with the primary at (1920,0) and another 1920 by 1080 monitor at (0,0), the
        // other becomes (-1920,0,0,1080), while the primary becomes (0,0,...) and is skipped
        // below.
        ScreenRect r { monitor.rect.left - originX, monitor.rect.top - originY, monitor.rect.right - originX, monitor.rect.bottom - originY };
        // The monitor at the origin is the primary one; it is screen 0, not one of the others.
        if (r.left == 0 && r.top == 0)
            continue;
        collected.push_back(r);
    }
    // count is every reported monitor, the primary included, so indexes 1 to count-1 name the
    // others.
    fill(static_cast<int32_t>(monitors.size()), { 0, 0, primaryMonitor->rect.width(), primaryMonitor->rect.height() }, std::move(collected), originX, originY);
}

void MonitorList::fill(int32_t count, ScreenRect primary, std::vector<ScreenRect> collected, int32_t originX, int32_t originY)
{
    m_count = count;
    m_primary = primary;
    m_others = std::move(collected);
    std::sort(m_others.begin(), m_others.end(), monitorRectLess);
    m_originX = originX;
    m_originY = originY;
}

ScreenRect MonitorList::screenRect(int32_t index) const
{
    // Index 0, negatives, and indexes past count or past the others list all fall back to the
    // primary rectangle.
    if (index >= 1 && index < m_count && static_cast<size_t>(index) <= m_others.size())
        return m_others[index - 1];
    return m_primary;
}

void MonitorList::placeOnScreen(int32_t index, int32_t offsetX, int32_t offsetY, int32_t& x, int32_t& y) const
{
    ScreenRect r = screenRect(index);
    // Example: screen 1 at left -1920 with offset 10 and origin 1920 gives x = 10.
    x = r.left + offsetX + m_originX;
    y = r.top + offsetY + m_originY;
}

} // namespace quillorbit
