#pragma once

#include "CommentRelayClient.h"
#include "ScreenTable.h"

namespace quillorbit {

// The feed page's forward: the comment goes to the display window of every screen, in screen order.
// Each slot is read when the walk reaches it, since a page called before may have opened or closed
// one. False when no screen is known.
bool relayComment(const ScreenTable&, const ForwardedComment&, CommentRelayClient&);

// A display page's acknowledgement goes back to the feed page; false without a feed window or when its
// page does not take it.
bool relayAcknowledgement(WindowHandle feed, std::string_view uuid, CommentRelayClient&);

} // namespace quillorbit
