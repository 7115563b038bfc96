#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillorbit {

// What a WebSocketChannel tells the page's WebSocket, on the main thread.
class WebSocketChannelClient {
public:
    virtual ~WebSocketChannelClient() = default;

    virtual void didConnect() = 0;
    virtual void didReceiveMessage(const std::string& text) = 0;
    virtual void didReceiveBinaryData(std::vector<uint8_t>&&) = 0;
    // The connection failed (the page's error event) for this reason; didClose follows.
    virtual void didReceiveMessageError(const std::string& reason) = 0;
    // The last notification. code 1006 with wasClean false when there was no closing handshake.
    virtual void didClose(bool wasClean, unsigned short code, const std::string& reason) = 0;
};

} // namespace quillorbit
