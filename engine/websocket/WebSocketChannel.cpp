/*
 * Runs a WebSocket client on the main thread over a TcpSocketStream. connect creates the stream,
 * didOpenSocketStream sends the request built by WebSocketHandshake, and
 * didReceiveSocketStreamData feeds the answer to it until it is accepted, then hands bytes to a
 * wslay client context. wslay pulls input through recvCallback from the window processFrames sets,
 * writes frames to the stream through sendCallback, and gives each complete message to
 * messageCallback, which only queues it. The phase moves from Idle through Handshaking, Open and
 * Closing to Closed; fail, the closing timer and the stream's end all lead to reportClosed, which
 * sends didClose at most once.
 */
#include "WebSocketChannel.h"

#include "TcpSocketStream.h"
#include "WebSocketChannelClient.h"
#include "WebSocketCookieProvider.h"
#include "WebSocketHandshake.h"

#include <algorithm>
#include <cstring>
#include <glib.h>
#include <openssl/rand.h>
#include <wslay/wslay.h>

namespace quillorbit {

constexpr unsigned short abnormalClosureCode = 1006;
constexpr unsigned short noStatusReceivedCode = 1005;

RefPtr<WebSocketChannel> WebSocketChannel::create(WebSocketChannelClient& client, WebSocketCookieProvider* cookieProvider)
{
    return adoptRef(new WebSocketChannel(client, cookieProvider));
}

WebSocketChannel::WebSocketChannel(WebSocketChannelClient& client, WebSocketCookieProvider* cookieProvider)
    : m_client(&client)
    , m_cookieProvider(cookieProvider)
{
}

// Clears the client first so nothing is notified during teardown, and detaches this channel from
// the stream before closing it.
WebSocketChannel::~WebSocketChannel()
{
    m_client = nullptr;
    stopClosingTimer();
    if (auto stream = std::move(m_stream)) {
        stream->clearClient();
        stream->close();
    }
    if (m_frames)
        wslay_event_context_free(m_frames);
}

void WebSocketChannel::connect(const WebSocketUrl& url, const std::string& origin, const std::string& documentUrl)
{
    assertMainThread(m_mainThread);
    // A second connect, or one after the close, is ignored.
    if (m_phase != Phase::Idle)
        return;
    m_url = url;
    m_origin = origin;
    m_documentUrl = documentUrl;
    m_phase = Phase::Handshaking;
    m_stream = TcpSocketStream::create(url, this);
}

void WebSocketChannel::didOpenSocketStream(TcpSocketStream&)
{
    assertMainThread(m_mainThread);
    // Keeps the channel alive if a client callback reached from fail drops the last outside
    // reference in the middle of this method.
    RefPtr<WebSocketChannel> protectedThis(this);
    std::string cookies = m_cookieProvider ? m_cookieProvider->cookieHeaderForUrl(m_url.httpUrl()) : std::string();
    std::string key = WebSocketHandshake::generateKey();
    // An empty key means RAND_bytes failed.
    if (key.empty()) {
        fail("No random bytes for the handshake's key");
        return;
    }
    m_handshake = std::make_unique<WebSocketHandshake>(m_url, m_origin, cookies, key);
    std::string request = m_handshake->clientRequest();
    if (!sendToStream(request.data(), request.size()))
        fail("The handshake could not be sent");
}

void WebSocketChannel::didReceiveSocketStreamData(TcpSocketStream&, const char* data, int length)
{
    assertMainThread(m_mainThread);
    RefPtr<WebSocketChannel> protectedThis(this);
    // After the upgrade every byte is frame data; bytes in Idle or Closed, or after the handshake
    // object is gone, are dropped.
    if (m_phase == Phase::Open || m_phase == Phase::Closing) {
        processFrames(data, length);
        return;
    }
    if (m_phase != Phase::Handshaking || !m_handshake)
        return;

    switch (m_handshake->readServerResponse(std::string_view(data, length))) {
    case WebSocketHandshake::Result::Incomplete:
        return;
    case WebSocketHandshake::Result::Failed:
        fail(m_handshake->failureReason());
        return;
    case WebSocketHandshake::Result::Accepted:
        break;
    }
    if (!createFrameContext()) {
        fail("No frame context");
        return;
    }
    if (m_cookieProvider) {
        std::string cookieUrl = m_documentUrl.empty() ? m_url.httpUrl() : m_documentUrl;
        for (auto& value : m_handshake->setCookieValues())
            m_cookieProvider->didReceiveSetCookie(cookieUrl, value);
    }
    // Copied out before the handshake is freed: bytes that followed the header block in the same
    // read are already frames.
    std::string remainder = m_handshake->remainder();
    m_handshake.reset();
    m_phase = Phase::Open;
    if (m_client)
        m_client->didConnect();
    // didConnect may have closed or failed the channel, so the phase is checked again before the
    // leftover bytes are parsed.
    if ((m_phase == Phase::Open || m_phase == Phase::Closing) && !remainder.empty())
        processFrames(remainder.data(), remainder.size());
}

bool WebSocketChannel::createFrameContext()
{
    // Only the recv, send, genmask and message callbacks are set; the three null slots are wslay's
    // per-frame callbacks, which this channel does not use.
    static const wslay_event_callbacks callbacks = {
        recvCallback,
        sendCallback,
        genmaskCallback,
        nullptr,
        nullptr,
        nullptr,
        messageCallback,
    };
    // A nonzero return is failure; this channel is the userData every callback receives.
    if (wslay_event_context_client_init(&m_frames, &callbacks, this))
        return false;
    wslay_event_config_set_max_recv_msg_length(m_frames, maximumMessageLength);
    return true;
}

void WebSocketChannel::processFrames(const char* data, size_t length)
{
    // m_input points into the caller's buffer only while wslay_event_recv runs; once recvCallback
    // has used it up it reports WOULDBLOCK, which ends the read without error.
    m_input = reinterpret_cast<const uint8_t*>(data);
    m_inputLength = length;
    int result = wslay_event_recv(m_frames);
    m_input = nullptr;
    m_inputLength = 0;
    // Moved out before delivery, so a client callback that sends or re-enters starts with an empty
    // queue.
    std::vector<PendingMessage> messages = std::exchange(m_received, { });
    // Pongs and the answer to a close frame go out before the page hears anything.
    flushFrames();

    for (auto& message : messages) {
        // A client that closed, failed or disconnected during an earlier message gets none of the
        // rest.
        if (!m_client || m_phase == Phase::Closed)
            return;
        if (message.binary)
            m_client->didReceiveBinaryData(std::move(message.data));
        else
            m_client->didReceiveMessage(std::string(message.data.begin(), message.data.end()));
    }
    if (m_phase != Phase::Open && m_phase != Phase::Closing)
        return;
    // Checked only after delivery, so messages completed before the error still reach the client.
    if (result) {
        fail("The frames could not be read");
        return;
    }
    if (wslay_event_get_read_enabled(m_frames))
        return;
    if (!wslay_event_get_close_received(m_frames)) {
        // wslay stopped reading for a protocol error: a bad frame, text that is not UTF-8, a message too large.
        fail("The server sent an invalid frame");
        return;
    }
    // The closing handshake is done on our side; the server ends the TCP connection.
    m_phase = Phase::Closing;
    startClosingTimer();
}

void WebSocketChannel::flushFrames()
{
    // wslay_event_send writes all queued frames through sendCallback; its result is not checked
    // here.
    if (m_frames && wslay_event_want_write(m_frames))
        wslay_event_send(m_frames);
}

bool WebSocketChannel::send(const std::string& text)
{
    assertMainThread(m_mainThread);
    return queueMessage(WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool WebSocketChannel::send(const uint8_t* data, size_t length)
{
    assertMainThread(m_mainThread);
    return queueMessage(WSLAY_BINARY_FRAME, data, length);
}

bool WebSocketChannel::queueMessage(uint8_t opcode, const uint8_t* data, size_t length)
{
    // Closing also returns false, so nothing is queued behind our close frame.
    if (m_phase != Phase::Open)
        return false;
    wslay_event_msg message { opcode, data, length };
    if (wslay_event_queue_msg(m_frames, &message))
        return false;
    // The stream takes every frame at once, so the message's frame ends where the bytes given now end.
    if (wslay_event_want_write(m_frames) && wslay_event_send(m_frames))
        return false;
    // Entries already fully written are trimmed here, at each send, rather than as the transport
    // writes.
    uint64_t written = bytesWrittenToNetwork();
    while (!m_unwrittenMessages.empty() && m_unwrittenMessages.front().end <= written)
        m_unwrittenMessages.pop_front();
    // An empty message adds no entry. Example: if the stream has been given 100 bytes once this
    // message's frame is in, a 30-byte payload is recorded with end 100.
    if (length)
        m_unwrittenMessages.push_back({ m_bytesGivenToStream, length });
    return true;
}

bool WebSocketChannel::sendToStream(const char* data, size_t length)
{
    // The count grows only for bytes the stream accepted, keeping it in step with the stream's own
    // buffered figure.
    if (!m_stream || !m_stream->send(data, static_cast<int>(length)))
        return false;
    m_bytesGivenToStream += length;
    return true;
}

uint64_t WebSocketChannel::bytesWrittenToNetwork() const
{
    // After the stream ends, the count frozen in didCloseSocketStream is used.
    if (!m_stream)
        return m_bytesWrittenAtEnd;
    // Example: 500 bytes given and 120 still buffered means 380 written; the min keeps the
    // subtraction from wrapping.
    return m_bytesGivenToStream - std::min<uint64_t>(m_bytesGivenToStream, m_stream->bufferedAmount());
}

void WebSocketChannel::close(unsigned short code, const std::string& reason)
{
    assertMainThread(m_mainThread);
    RefPtr<WebSocketChannel> protectedThis(this);
    if (m_phase == Phase::Handshaking) {
        fail("WebSocket is closed before the connection is established.");
        return;
    }
    // In Closing or Closed a second close does nothing.
    if (m_phase != Phase::Open)
        return;
    m_phase = Phase::Closing;
    wslay_event_queue_close(m_frames, code, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
    flushFrames();
    // The timer ends the stream if the server does not end the TCP connection after our close
    // frame.
    startClosingTimer();
}

void WebSocketChannel::fail(const std::string& reason)
{
    assertMainThread(m_mainThread);
    // m_failed keeps the error notification to one; in Idle there is nothing to fail.
    if (m_failed || m_phase == Phase::Closed || m_phase == Phase::Idle)
        return;
    RefPtr<WebSocketChannel> protectedThis(this);
    m_failed = true;
    if (m_client)
        m_client->didReceiveMessageError(reason);
    // With a stream, reportClosed comes later from didCloseSocketStream; without one it runs now.
    if (m_stream)
        closeStream();
    else
        reportClosed();
}

void WebSocketChannel::disconnect()
{
    assertMainThread(m_mainThread);
    RefPtr<WebSocketChannel> protectedThis(this);
    m_client = nullptr;
    closeStream();
    stopClosingTimer();
    // Closed is set last, so a later end of the stream finds Closed and reports nothing.
    m_phase = Phase::Closed;
}

size_t WebSocketChannel::bufferedAmount() const
{
    assertMainThread(m_mainThread);
    // A frame's header comes before its payload, so the payload's unwritten part is its last bytes.
    uint64_t written = bytesWrittenToNetwork();
    // Example: with 380 written, a 30-byte message ending at 400 counts 20, and one ending at 450
    // counts all 30, because the min caps it at the payload and frame headers are never counted.
    size_t amount = 0;
    for (auto& message : m_unwrittenMessages) {
        if (message.end > written)
            amount += static_cast<size_t>(std::min<uint64_t>(message.length, message.end - written));
    }
    return amount;
}

void WebSocketChannel::closeStream()
{
    // The local reference keeps the stream alive even if m_stream is cleared during close.
    if (RefPtr<TcpSocketStream> stream = m_stream)
        stream->close();
}

void WebSocketChannel::didCloseSocketStream(TcpSocketStream& stream)
{
    assertMainThread(m_mainThread);
    RefPtr<WebSocketChannel> protectedThis(this);
    // Gives the stream's resources up; no further notification comes from it.
    RefPtr<TcpSocketStream> protectedStream(&stream);
    // Frozen before m_stream is cleared, since bytesWrittenToNetwork reads the stream's buffered
    // amount.
    m_bytesWrittenAtEnd = bytesWrittenToNetwork();
    m_stream = nullptr;
    stream.close();
    if (m_phase == Phase::Closed)
        return;
    // A stream that ends during the handshake is a failure even without an earlier fail call; the
    // stream's reason, if it has one, goes into the message.
    if (m_phase == Phase::Handshaking && !m_failed) {
        m_failed = true;
        const std::string& cause = stream.failureReason();
        if (m_client)
            m_client->didReceiveMessageError(cause.empty() ? "The connection ended before the handshake was done" : "The connection failed: " + cause);
    }
    reportClosed();
}

void WebSocketChannel::reportClosed()
{
    stopClosingTimer();
    if (m_phase == Phase::Closed)
        return;
    // Clean only when close frames went both ways and nothing failed; a close frame without a code
    // reports 1005.
    bool wasClean = !m_failed && m_frames && wslay_event_get_close_received(m_frames) && wslay_event_get_close_sent(m_frames);
    unsigned short code = abnormalClosureCode;
    std::string reason;
    if (wasClean) {
        code = m_receivedCloseCode ? m_receivedCloseCode : noStatusReceivedCode;
        reason = m_receivedCloseReason;
    }
    m_phase = Phase::Closed;
    // Cleared before didClose is called, so didClose stays the last notification even if the
    // client calls back into the channel.
    if (auto* client = std::exchange(m_client, nullptr))
        client->didClose(wasClean, code, reason);
}

void WebSocketChannel::startClosingTimer()
{
    if (m_closingTimer)
        return;
    m_closingTimer = g_timeout_source_new(closingTimeoutMilliseconds);
    // The pending source holds a reference to the channel, which the destroy notifier drops once
    // the source is destroyed or has fired.
    ref();
    g_source_set_callback(m_closingTimer, closingTimerFired, this, [](gpointer data) {
        static_cast<WebSocketChannel*>(data)->deref();
    });
    g_source_attach(m_closingTimer, g_main_context_get_thread_default());
}

void WebSocketChannel::stopClosingTimer()
{
    // g_source_destroy detaches the source and runs the notifier; g_source_unref drops the
    // reference from g_timeout_source_new.
    if (GSource* timer = std::exchange(m_closingTimer, nullptr)) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
}

int WebSocketChannel::closingTimerFired(void* userData)
{
    auto* channel = static_cast<WebSocketChannel*>(userData);
    RefPtr<WebSocketChannel> protectedChannel(channel);
    // G_SOURCE_REMOVE makes GLib remove the source. Only the creation reference is dropped here,
    // and clearing m_closingTimer keeps stopClosingTimer from destroying it again.
    if (GSource* timer = std::exchange(channel->m_closingTimer, nullptr))
        g_source_unref(timer);
    channel->closeStream();
    return G_SOURCE_REMOVE;
}

long WebSocketChannel::recvCallback(wslay_event_context* context, uint8_t* buffer, size_t length, int, void* userData)
{
    auto* channel = static_cast<WebSocketChannel*>(userData);
    // WOULDBLOCK tells wslay the input is used up for now, not that the connection failed.
    if (!channel->m_inputLength) {
        wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    size_t count = std::min(length, channel->m_inputLength);
    std::memcpy(buffer, channel->m_input, count);
    channel->m_input += count;
    channel->m_inputLength -= count;
    return static_cast<long>(count);
}

long WebSocketChannel::sendCallback(wslay_event_context* context, const uint8_t* data, size_t length, int, void* userData)
{
    auto* channel = static_cast<WebSocketChannel*>(userData);
    // A refused write becomes a callback failure, which makes wslay_event_send return an error.
    if (!channel->sendToStream(reinterpret_cast<const char*>(data), length)) {
        wslay_event_set_error(context, WSLAY_ERR_CALLBACK_FAILURE);
        return -1;
    }
    return static_cast<long>(length);
}

int WebSocketChannel::genmaskCallback(wslay_event_context*, uint8_t* buffer, size_t length, void*)
{
    // Masking keys come from RAND_bytes; a nonzero return tells wslay no key could be made.
    return RAND_bytes(buffer, static_cast<int>(length)) == 1 ? 0 : -1;
}

void WebSocketChannel::messageCallback(wslay_event_context*, const wslay_event_on_msg_recv_arg* message, void* userData)
{
    auto* channel = static_cast<WebSocketChannel*>(userData);
    switch (message->opcode) {
    case WSLAY_TEXT_FRAME:
    case WSLAY_BINARY_FRAME:
        channel->m_received.push_back({ message->opcode == WSLAY_BINARY_FRAME,
            std::vector<uint8_t>(message->msg, message->msg + message->msg_length) });
        break;
    case WSLAY_CONNECTION_CLOSE:
        channel->m_receivedCloseCode = message->status_code;
        // The first two payload bytes hold the code, so the reason starts after them; a payload of
        // two bytes or fewer leaves the reason empty.
        if (message->msg_length > 2)
            channel->m_receivedCloseReason.assign(reinterpret_cast<const char*>(message->msg) + 2, message->msg_length - 2);
        break;
    default:
        break;
    }
}

} // namespace quillorbit
