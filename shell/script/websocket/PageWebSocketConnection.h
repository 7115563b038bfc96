#pragma once

#include "DocumentScope.h"
#include "RefPtr.h"
#include "ScriptValue.h"
#include "WebSocketChannelClient.h"

#include <memory>
#include <string>

namespace quillorbit {

class WebSocketChannel;
class WebSocketCookieProvider;

// The native half of one page WebSocket: drives a WebSocketChannel and reports to the script's sink
// function. It keeps the sink, and so the script object, alive until the connection is closed or its
// document ends; then it lets the sink go and never calls the page again.
class PageWebSocketConnection final : public WebSocketChannelClient, public DocumentResource,
                                      public std::enable_shared_from_this<PageWebSocketConnection> {
public:
    // Null when the URL is not a ws: or wss: URL, or the document has ended.
    static std::shared_ptr<PageWebSocketConnection> create(const std::string& url, JSCValue* sink, WebSocketCookieProvider*,
        const std::string& origin, const std::string& documentUrl, std::weak_ptr<DocumentScope> = { });
    ~PageWebSocketConnection() override;

    bool sendText(const char* data, size_t length);
    bool sendBinary(const uint8_t* data, size_t length);
    void close(unsigned short code, const std::string& reason);
    size_t bufferedAmount() const;

    // The page's document went: the connection closes with a close frame ("going away") and lives on,
    // without its page, until the closing handshake is over.
    void documentEnded() override;

private:
    PageWebSocketConnection(JSCValue* sink, WebSocketCookieProvider*, std::weak_ptr<DocumentScope>);

    void didConnect() override;
    void didReceiveMessage(const std::string& text) override;
    void didReceiveBinaryData(std::vector<uint8_t>&&) override;
    void didReceiveMessageError(const std::string& reason) override;
    void didClose(bool wasClean, unsigned short code, const std::string& reason) override;

    // Calls the sink, if it is still there, holding its own reference until the call has returned.
    void callSink(const char* type, JSCValue* argument = nullptr);
    // A string of the sink's context (a new reference); the sink must be there.
    JSCValuePtr newSinkValue(const std::string&) const;

    RefPtr<WebSocketChannel> m_channel;
    JSCValuePtr m_sink; // released once the close was reported or the document ended
    DocumentScopeMembership m_membership;
    // Held from the document's end until the channel reports the close.
    std::shared_ptr<PageWebSocketConnection> m_keptUntilClosed;
};

// A new ArrayBuffer of the context's own, holding a copy of the bytes. The engine refuses buffers over
// memory it did not allocate inside a web process.
JSCValuePtr newArrayBufferCopy(JSCContext*, const uint8_t* data, size_t length);

} // namespace quillorbit
