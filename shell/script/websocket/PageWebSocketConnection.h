#pragma once

#include "RefPtr.h"
#include "WebSocketChannelClient.h"

#include <jsc/jsc.h>
#include <string>

namespace quillorbit {

class WebSocketChannel;
class WebSocketCookieProvider;

// The native half of one page WebSocket: drives a WebSocketChannel and reports to the script's sink
// function. It keeps the sink, and so the script object, alive until the connection is closed.
class PageWebSocketConnection final : public WebSocketChannelClient {
public:
    // Null when the URL is not a ws: or wss: URL.
    static PageWebSocketConnection* create(const std::string& url, JSCValue* sink, WebSocketCookieProvider*,
        const std::string& origin, const std::string& documentUrl);
    ~PageWebSocketConnection() override;

    bool sendText(const char* data, size_t length);
    bool sendBinary(const uint8_t* data, size_t length);
    void close(unsigned short code, const std::string& reason);
    size_t bufferedAmount() const;

private:
    PageWebSocketConnection(JSCValue* sink, WebSocketCookieProvider*);

    void didConnect() override;
    void didReceiveMessage(const std::string& text) override;
    void didReceiveBinaryData(std::vector<uint8_t>&&) override;
    void didReceiveMessageError() override;
    void didClose(bool wasClean, unsigned short code, const std::string& reason) override;

    void callSink(const char* type, JSCValue* argument = nullptr);

    RefPtr<WebSocketChannel> m_channel;
    JSCValue* m_sink; // released once the close was reported
};

} // namespace quillorbit
