/*
 * Sends a forwarded comment to every screen's display window and sends a display page's
 * acknowledgement back to the feed page.
 */
#include "CommentRelay.h"

namespace quillorbit {

bool relayComment(const ScreenTable& table, const ForwardedComment& comment, CommentRelayClient& pages)
{
    if (!table.count)
        return false;
    for (int i = 0; i < table.usableSlots(); ++i) {
        // A slot without a display window is skipped; the walk still covers the remaining slots.
        if (WindowHandle display = table.slots[i].displayWindow)
            pages.deliverComment(display, comment);
    }
    return true;
}

bool relayAcknowledgement(WindowHandle feed, std::string_view uuid, CommentRelayClient& pages)
{
    return feed && pages.deliverAcknowledgement(feed, uuid);
}

} // namespace quillorbit
