#pragma once

#include "CommentRelayClient.h"
#include "ScriptValue.h"

#include <functional>

namespace quillorbit {

// The relay's ends in the pages' script contexts: it finds a window's quillorbit.websocket handlers in
// its main frame and calls them with values made in that frame's own realm.
class PageCommentRelay final : public CommentRelayClient {
public:
    // The script context of a window's main frame (a new reference), or null when it has no page yet.
    using MainFrameContext = std::function<JSCContext*(WindowHandle)>;

    explicit PageCommentRelay(MainFrameContext mainFrameContext)
        : m_mainFrameContext(std::move(mainFrameContext))
    {
    }

    // What JSON carries of the feed page's arguments; JSON.stringify runs in their own context.
    static ForwardedComment forwardedComment(JSCValue* data, JSCValue* uuid);

    void deliverComment(WindowHandle display, const ForwardedComment&) override;
    bool deliverAcknowledgement(WindowHandle feed, std::string_view uuid) override;

private:
    // The function that a window's page set as quillorbit.websocket.<member>, or null.
    JSCValuePtr pageHandler(WindowHandle, const char* member);

    MainFrameContext m_mainFrameContext;
};

} // namespace quillorbit
