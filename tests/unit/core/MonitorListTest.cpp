/*
 * Tests MonitorList and fillScreenTable. MonitorList numbers the windowing system's monitors as
 * screens: the primary is screen 0, or the first monitor when none is flagged. The rest are
 * ordered by left edge, then top. Rectangles are moved so the primary's corner is the origin.
 * Indexes naming no monitor give the primary, and placeOnScreen maps points back to window-system
 * coordinates. fillScreenTable copies up to ten screens into a ScreenTable, whose count keeps the
 * full number.
 */
#include "MonitorList.h"
#include "ScreenTable.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quillorbit;

namespace {

MonitorGeometry monitor(int x, int y, int w, int h, bool primary = false)
{
    // Right and bottom are x + w and y + h, so monitor(1280, 0, 1920, 1080) spans 1280 to 3200.
    return { { x, y, x + w, y + h }, primary };
}

struct LayoutCase {
    const char* label;
    std::vector<MonitorGeometry> monitors; // as the windowing system reports them
    std::vector<ScreenRect> screens;       // screens 0, 1, ... in primary-origin coordinates
    int usableSlots;
};

// For example, in "one left of the primary" the primary's corner 1280,0 becomes 0,0. The monitor
// at 0,0 is shifted by -1280 and becomes -1280,0,0,1024.
const LayoutCase kLayouts[] = {
    { "one monitor", { monitor(0, 0, 1920, 1080, true) }, { { 0, 0, 1920, 1080 } }, 1 },
    // X puts the origin at the screen's corner: the primary at 1280,0 becomes the origin.
    { "one left of the primary", { monitor(0, 0, 1280, 1024), monitor(1280, 0, 1920, 1080, true) },
        { { 0, 0, 1920, 1080 }, { -1280, 0, 0, 1024 } }, 2 },
    { "one each side, numbered by left edge",
        { monitor(3840, 0, 1920, 1080), monitor(1920, 0, 1920, 1080, true), monitor(0, 0, 1920, 1080) },
        { { 0, 0, 1920, 1080 }, { -1920, 0, 0, 1080 }, { 1920, 0, 3840, 1080 } }, 3 },
    { "two sharing a left edge, the upper first",
        { monitor(0, 0, 1024, 768, true), monitor(1024, 768, 800, 600), monitor(1024, 0, 800, 600) },
        { { 0, 0, 1024, 768 }, { 1024, 0, 1824, 600 }, { 1024, 768, 1824, 1368 } }, 3 },
    { "primary not flagged: the first monitor is primary", { monitor(0, 0, 800, 600), monitor(800, 0, 640, 480) },
        { { 0, 0, 800, 600 }, { 800, 0, 1440, 480 } }, 2 },
};

TEST(MonitorList, NumbersLayouts)
{
    for (auto& layout : kLayouts) {
        SCOPED_TRACE(layout.label);
        MonitorList list(layout.monitors);
        EXPECT_EQ(list.count(), static_cast<int>(layout.monitors.size()));
        // others() leaves out the primary.
        EXPECT_EQ(list.others().size(), layout.monitors.size() - 1);
        for (size_t i = 0; i < layout.screens.size(); ++i)
            EXPECT_EQ(list.screenRect(i), layout.screens[i]) << "screen " << i;

        ScreenTable table;
        fillScreenTable(table, list);
        EXPECT_EQ(table.usableSlots(), layout.usableSlots);
        for (size_t i = 0; i < layout.screens.size(); ++i) {
            EXPECT_EQ(table.slots[i].width, layout.screens[i].width());
            EXPECT_EQ(table.slots[i].height, layout.screens[i].height());
        }
        // Slots past the usable ones must report no screen.
        for (int i = layout.usableSlots; i < kScreenSlotCount; ++i)
            EXPECT_FALSE(table.hasScreen(i));
    }
}

TEST(MonitorList, IndexesNamingNoMonitorGiveThePrimary)
{
    MonitorList list(std::vector { monitor(0, 0, 1280, 1024), monitor(1280, 0, 1920, 1080, true) });
    ScreenRect primary { 0, 0, 1920, 1080 };
    // Index 0 is the primary itself. -1, 2 and 50 name no monitor, so they also give the primary.
    for (int index : { 0, -1, 2, 50 })
        EXPECT_EQ(list.screenRect(index), primary) << index;

    // An enumeration that found fewer monitors than the count: the missing screens are the primary.
    MonitorList shortList;
    // The count says three screens but only one other rectangle is given, so screen 2 falls back
    // to the primary.
    shortList.fill(3, primary, { { 1920, 0, 3840, 1080 } });
    EXPECT_EQ(shortList.screenRect(1), (ScreenRect { 1920, 0, 3840, 1080 }));
    EXPECT_EQ(shortList.screenRect(2), primary);
}

TEST(MonitorList, PlacesWindowsBackInWindowSystemCoordinates)
{
    MonitorList list(std::vector { monitor(0, 0, 1280, 1024), monitor(1280, 0, 1920, 1080, true) });
    int x, y;
    // Screen 1 starts at -1280 relative to the primary, which in window-system coordinates is 0.
    list.placeOnScreen(1, 0, 0, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    list.placeOnScreen(0, 10, 20, x, y);
    // The primary lies at 1280 in window-system coordinates, so x = 1280 + 10.
    EXPECT_EQ(x, 1290);
    EXPECT_EQ(y, 20);
}

TEST(ScreenTable, TwelveMonitorsOfferTen)
{
    std::vector<MonitorGeometry> monitors { monitor(0, 0, 1000, 800, true) };
    for (int i = 1; i < 12; ++i)
        monitors.push_back(monitor(i * 1000, 0, 1000 + i, 800));
    MonitorList list(monitors);
    ScreenTable table;
    fillScreenTable(table, list);
    EXPECT_EQ(table.count, 12);
    EXPECT_EQ(table.usableSlots(), 10);
    // Slot 9 holds monitor 9 (width 1009); monitors 10 and 11 have no slot.
    EXPECT_EQ(table.slots[9].width, 1009);
    EXPECT_TRUE(table.hasScreen(9));
    EXPECT_FALSE(table.hasScreen(10));
    // A table with screens is returned as the active one; one with no monitors gives nullptr, as
    // the next test shows.
    EXPECT_EQ(activeScreenTable(table), &table);
}

TEST(ScreenTable, NoMonitorGivesNoTable)
{
    MonitorList list;
    ScreenTable table;
    fillScreenTable(table, list);
    EXPECT_EQ(activeScreenTable(table), nullptr);
    EXPECT_FALSE(table.hasScreen(0));
}

} // namespace
