#pragma once

#include <string>

namespace quillorbit {

// Where a WebSocket's opening handshake gets its "Cookie" header and leaves the answer's "Set-Cookie" values.
class WebSocketCookieProvider {
public:
    virtual ~WebSocketCookieProvider() = default;
    virtual std::string cookieHeaderForUrl(const std::string& url) = 0; // "" means no Cookie header
    virtual void didReceiveSetCookie(const std::string& url, const std::string& setCookieValue) = 0;
};

} // namespace quillorbit
