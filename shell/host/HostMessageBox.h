#pragma once

#include "MonitorList.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillorbit {

class HostWindow;

// A page's alert or confirm as a box of the program, shown without waiting: titled "Quillorbit", no
// icon, OK or Yes/No, above other windows, wide enough for its title, and modal to its own window only
// (each window that has a box gets a window group of its own). The request is answered when the box
// is closed (true for Yes), or with "no" when its window goes or its page loads a new document. Boxes
// of the hidden feed window are centred on the primary monitor, the others on their window.
void showMessageBox(HostWindow& owner, const MonitorList&, WebKitUserMessage* request);

} // namespace quillorbit
