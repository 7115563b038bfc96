#pragma once

#include <jsc/jsc.h>

namespace quillorbit {

class WebSocketCookieProvider;

// Defines the page's `WebSocket` class in the context, over the system's own channel and transport.
// cookieProvider may be null (no cookies); it must outlive the context's connections. Events reach the page
// on the thread that runs the context, which must iterate its thread-default GLib main context.
void installPageWebSocket(JSCContext*, WebSocketCookieProvider*);

} // namespace quillorbit
