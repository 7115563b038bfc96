#pragma once

#include "DocumentScope.h"

#include <jsc/jsc.h>
#include <memory>

namespace quillorbit {

class WebSocketCookieProvider;

// Defines the page's `WebSocket` class in the context, over the system's own channel and transport.
// cookieProvider may be null (no cookies); it must outlive the context's connections. Events reach the page
// on the thread that runs the context, which must iterate its thread-default GLib main context. The
// connections end with the document scope, when one is given.
void installPageWebSocket(JSCContext*, WebSocketCookieProvider*, std::weak_ptr<DocumentScope> = { });

} // namespace quillorbit
