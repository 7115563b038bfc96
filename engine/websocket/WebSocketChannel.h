#pragma once

#include "MainThread.h"
#include "RefPtr.h"
#include "TcpSocketStreamClient.h"
#include "WebSocketUrl.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct wslay_event_context;
struct wslay_event_on_msg_recv_arg;
typedef struct _GSource GSource;

namespace quillorbit {

class TcpSocketStream;
class WebSocketChannelClient;
class WebSocketCookieProvider;
class WebSocketHandshake;

// The client side of RFC 6455 over a TcpSocketStream: our opening handshake, then frames through wslay.
// Main thread only.
class WebSocketChannel final : public TcpSocketStreamClient {
public:
    // Messages larger than this fail the connection (close code 1009).
    static constexpr uint64_t maximumMessageLength = 16 * 1024 * 1024;
    // How long the channel waits for the server to end the connection after the closing handshake.
    static constexpr unsigned closingTimeoutMilliseconds = 5000;

    // cookieProvider may be null (no cookies).
    static RefPtr<WebSocketChannel> create(WebSocketChannelClient&, WebSocketCookieProvider*);
    ~WebSocketChannel() override;

    void ref() { ++m_refCount; }
    void deref()
    {
        if (!--m_refCount)
            delete this;
    }

    // Starts the connection. origin may be empty (no Origin header); the answer's Set-Cookie values are
    // given to the cookie provider for documentUrl, or for the http form of the URL when it is empty.
    void connect(const WebSocketUrl&, const std::string& origin, const std::string& documentUrl);
    // False when the channel is not open; a message after close is dropped.
    bool send(const std::string& text);
    bool send(const uint8_t* data, size_t length);
    // code 0 sends a close frame without a code. Before the handshake is done this fails the connection.
    void close(unsigned short code, const std::string& reason);
    // Fails the connection: the error notification, then an unclean close.
    void fail(const std::string& reason);
    // The client goes away: no further notifications, the connection ends.
    void disconnect();

    // Bytes of the messages sent (text as UTF-8, no framing) that have not been written to the network yet.
    // It falls as the transport writes, and stays where it was when the connection ended.
    size_t bufferedAmount() const;

private:
    enum class Phase { Idle, Handshaking, Open, Closing, Closed };
    struct PendingMessage {
        bool binary;
        std::vector<uint8_t> data;
    };
    // A message sent: its payload of `length` bytes ends at byte `end` of what the channel gave the stream.
    struct SentMessage {
        uint64_t end;
        size_t length;
    };

    WebSocketChannel(WebSocketChannelClient&, WebSocketCookieProvider*);

    void didOpenSocketStream(TcpSocketStream&) override;
    void didReceiveSocketStreamData(TcpSocketStream&, const char* data, int length) override;
    void didCloseSocketStream(TcpSocketStream&) override;

    bool queueMessage(uint8_t opcode, const uint8_t* data, size_t length);
    bool sendToStream(const char* data, size_t length);
    uint64_t bytesWrittenToNetwork() const;
    void processFrames(const char* data, size_t length);
    bool createFrameContext();
    void flushFrames();
    void closeStream();
    void startClosingTimer();
    void stopClosingTimer();
    void reportClosed();

    static long recvCallback(wslay_event_context*, uint8_t* buffer, size_t length, int flags, void* userData);
    static long sendCallback(wslay_event_context*, const uint8_t* data, size_t length, int flags, void* userData);
    static int genmaskCallback(wslay_event_context*, uint8_t* buffer, size_t length, void* userData);
    static void messageCallback(wslay_event_context*, const wslay_event_on_msg_recv_arg*, void* userData);
    static int closingTimerFired(void* userData);

    MainThread m_mainThread;
    uint32_t m_refCount { 1 };
    WebSocketChannelClient* m_client;
    WebSocketCookieProvider* m_cookieProvider;
    WebSocketUrl m_url;
    std::string m_origin;
    std::string m_documentUrl;
    RefPtr<TcpSocketStream> m_stream;
    std::unique_ptr<WebSocketHandshake> m_handshake;
    wslay_event_context* m_frames { nullptr };
    Phase m_phase { Phase::Idle };
    bool m_failed { false };
    // The server's close frame, once one arrived.
    unsigned short m_receivedCloseCode { 0 };
    std::string m_receivedCloseReason;
    // Bytes that wslay has not read yet, during processFrames.
    const uint8_t* m_input { nullptr };
    size_t m_inputLength { 0 };
    // Messages that wslay completed during one read; delivered after it returns.
    std::vector<PendingMessage> m_received;
    GSource* m_closingTimer { nullptr };
    // Bytes given to the stream (handshake and frames), and of those, the count written once it ended.
    uint64_t m_bytesGivenToStream { 0 };
    uint64_t m_bytesWrittenAtEnd { 0 };
    // In the order sent; those written completely are dropped at the next send.
    std::deque<SentMessage> m_unwrittenMessages;
};

} // namespace quillorbit
