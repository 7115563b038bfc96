#pragma once

#include "ScreenRect.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quillorbit {

// One monitor as the windowing system reports it, in its own coordinates.
struct MonitorGeometry {
    ScreenRect rect;
    bool primary { false };
};

// The shell's one numbering of the screens: screen 0 is the primary screen, screens 1, 2, ... the other
// monitors by left edge, then top edge. Every rectangle is relative to the primary monitor's top-left
// corner, which is the origin.
class MonitorList {
public:
    MonitorList() = default;
    // Builds the list from the monitors the windowing system reports (any origin).
    explicit MonitorList(std::span<const MonitorGeometry> monitors);

    int32_t count() const { return m_count; }
    const ScreenRect& primary() const { return m_primary; }
    const std::vector<ScreenRect>& others() const { return m_others; }

    // The rectangle of screen i; every index that names no other monitor stands for the primary screen.
    ScreenRect screenRect(int32_t index) const;

    // Where the windowing system's coordinates put the primary monitor's top-left corner.
    int32_t originX() const { return m_originX; }
    int32_t originY() const { return m_originY; }

    // The windowing system's position of the top-left corner of screen i plus the offsets.
    void placeOnScreen(int32_t index, int32_t offsetX, int32_t offsetY, int32_t& x, int32_t& y) const;

    // Fills the list from raw values, as collected by an enumeration in primary-origin coordinates.
    void fill(int32_t count, ScreenRect primary, std::vector<ScreenRect> collected, int32_t originX = 0, int32_t originY = 0);

private:
    int32_t m_count { 0 };
    ScreenRect m_primary;
    // Every monitor whose top-left corner is not the origin, in monitorRectLess order.
    std::vector<ScreenRect> m_others;
    int32_t m_originX { 0 };
    int32_t m_originY { 0 };
};

bool monitorRectLess(const ScreenRect& a, const ScreenRect& b);

} // namespace quillorbit
