#pragma once

#include "MonitorList.h"
#include "WindowHandle.h"

#include <array>
#include <cstdint>

namespace quillorbit {

constexpr int kScreenSlotCount = 10;

struct ScreenSlot {
    int32_t width { 0 };
    int32_t height { 0 };
    // The display window open on this screen, 0 for none; its record is owned by whoever opened it.
    WindowHandle displayWindow { 0 };
};

// The screens offered to the pages: at most ten, whatever the monitor count says.
struct ScreenTable {
    uint8_t count { 0 };
    std::array<ScreenSlot, kScreenSlotCount> slots {};

    // The first min(count, 10) slots; every walk over the table stops there.
    int usableSlots() const { return count < kScreenSlotCount ? count : kScreenSlotCount; }
    // True when index names a screen that open and close may use.
    bool hasScreen(int32_t index) const { return index >= 0 && index < usableSlots() && slots[index].width != 0; }
};

void fillScreenTable(ScreenTable&, const MonitorList&);
// The table when it knows a monitor, else null.
ScreenTable* activeScreenTable(ScreenTable&);

} // namespace quillorbit
