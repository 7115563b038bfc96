/*
 * Copies the monitor list's screen sizes into the table's slots, slot 0 being the primary, and
 * exposes the table only when its count is non-zero.
 */
#include "ScreenTable.h"

namespace quillorbit {

void fillScreenTable(ScreenTable& table, const MonitorList& monitors)
{
    table.count = static_cast<uint8_t>(monitors.count() & 0xff);
    for (int i = 0; i < table.usableSlots(); ++i) {
        ScreenRect r = monitors.screenRect(i);
        table.slots[i].width = r.width();
        table.slots[i].height = r.height();
    }
}

ScreenTable* activeScreenTable(ScreenTable& table)
{
    return table.count ? &table : nullptr;
}

} // namespace quillorbit
