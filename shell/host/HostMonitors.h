#pragma once

#include "MonitorList.h"

namespace quillorbit {

// The monitors as GDK reports them, numbered with the primary monitor's corner as the origin.
MonitorList monitorListFromDisplay();

} // namespace quillorbit
