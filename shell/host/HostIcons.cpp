/*
 * Loads the program icon from bundled resources at six fixed sizes and caches each pixbuf on first
 * use, serving single sizes and a list of every size that loaded.
 */
#include "HostIcons.h"

#include <array>
#include <string>

namespace quillorbit {

namespace {

constexpr std::array<int, 6> kSizes { 16, 32, 48, 64, 128, 256 };

GdkPixbuf* iconAtStoredSize(int size)
{
    static std::array<GdkPixbuf*, kSizes.size()> cache {};
    for (size_t i = 0; i < kSizes.size(); ++i) {
        if (kSizes[i] != size)
            continue;
        if (!cache[i]) {
            std::string path = "/com/quillorbit/icons/" + std::to_string(size) + ".png";
            // A failed load leaves the slot null, so the next call tries again. The cache keeps
            // the pixbuf's reference, and callers get a borrowed pointer.
            cache[i] = gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
        }
        return cache[i];
    }
    return nullptr;
}

} // namespace

GdkPixbuf* programIcon(int size)
{
    for (int stored : kSizes) {
        // A request for 40 gives the 48 icon; above 256 the loop finds no size and the largest is
        // used.
        if (stored >= size)
            return iconAtStoredSize(stored);
    }
    return iconAtStoredSize(kSizes.back());
}

GList* programIconList()
{
    static GList* list = [] {
        GList* icons = nullptr;
        for (int size : kSizes) {
            if (GdkPixbuf* icon = iconAtStoredSize(size))
                icons = g_list_append(icons, icon);
        }
        return icons;
    }();
    return list;
}

} // namespace quillorbit
