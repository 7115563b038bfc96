#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillorbit {

// The parts of a ws: or wss: URL that a connection needs.
struct WebSocketUrl {
    std::string original; // the URL as given
    bool secure { false }; // wss:
    std::string host; // lower-case ASCII, without an IPv6 address's brackets
    uint16_t port { 0 }; // as written; 0 when the URL names none
    std::string resource; // path and query, "/" at least

    // The URL's port, or the scheme's default (80, 443) when it names none or names 0.
    uint16_t effectivePort() const;
    // The value of the handshake's "Host" header.
    std::string hostHeader() const;
    // The URL with its scheme replaced by http or https, as cookies are looked up.
    std::string httpUrl() const;
};

// A ws: or wss: URL string resolved by the engine's URL resolver and taken apart. No value for another
// scheme, a URL with a fragment, no host or a bad port.
std::optional<WebSocketUrl> parseWebSocketUrl(std::string_view);

} // namespace quillorbit
