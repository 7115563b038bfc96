#pragma once

#include "WindowHandle.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillorbit {

// A comment as the feed page forwards it: its data and its uuid as JSON text, none for what JSON
// cannot carry. Display pages get values parsed from this text in their own realms, never the feed
// page's objects.
struct ForwardedComment {
    std::optional<std::string> dataJson;
    std::optional<std::string> uuidJson;
};

// The pages at the two ends of the relay, as the script side reaches them.
class CommentRelayClient {
public:
    virtual ~CommentRelayClient() = default;

    // Calls the display page's quillorbit.websocket.onmessage with copies made in its own realm; a
    // page without the handler is passed over.
    virtual void deliverComment(WindowHandle display, const ForwardedComment&) = 0;
    // Calls the feed page's quillorbit.websocket.ack with a string of its own; false when the page has
    // no such handler.
    virtual bool deliverAcknowledgement(WindowHandle feed, std::string_view uuid) = 0;
};

} // namespace quillorbit
