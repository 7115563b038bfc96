#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quillorbit {

// The program's icon from the resource bundle at the nearest size it holds (16 to 256 pixels); owned by
// the cache, so callers do not free it.
GdkPixbuf* programIcon(int size);
// Every size, for a window's icon list; owned by the cache.
GList* programIconList();

} // namespace quillorbit
