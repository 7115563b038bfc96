#include "PageWebSocketConnection.h"

#include "ErrorLine.h"
#include "WebSocketChannel.h"
#include "WebSocketUrl.h"

#include <cstring>

namespace quillorbit {

namespace {

// The close code a browser sends when its page goes away.
constexpr unsigned short kGoingAway = 1001;

} // namespace

JSCValuePtr newArrayBufferCopy(JSCContext* context, const uint8_t* data, size_t length)
{
    JSCValuePtr array = adoptGObject(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length));
    if (length) {
        gsize size = 0;
        void* bytes = jsc_value_typed_array_get_data(array.get(), &size);
        std::memcpy(bytes, data, std::min<size_t>(size, length));
    }
    return adoptGObject(jsc_value_typed_array_get_buffer(array.get()));
}

std::shared_ptr<PageWebSocketConnection> PageWebSocketConnection::create(const std::string& url, JSCValue* sink, WebSocketCookieProvider* cookies,
    const std::string& origin, const std::string& documentUrl, std::weak_ptr<DocumentScope> scope)
{
    auto parsed = parseWebSocketUrl(url);
    if (!parsed)
        return nullptr;
    bool scoped = !scope.expired();
    std::shared_ptr<PageWebSocketConnection> connection(new PageWebSocketConnection(sink, cookies, std::move(scope)));
    if (scoped && !connection->m_membership.isLive())
        return nullptr;
    connection->m_channel->connect(*parsed, origin, documentUrl);
    return connection;
}

PageWebSocketConnection::PageWebSocketConnection(JSCValue* sink, WebSocketCookieProvider* cookies, std::weak_ptr<DocumentScope> scope)
    : m_channel(WebSocketChannel::create(*this, cookies))
    , m_sink(sink)
    , m_membership(std::move(scope), *this)
{
}

PageWebSocketConnection::~PageWebSocketConnection()
{
    m_channel->disconnect();
    m_sink.clear();
}

bool PageWebSocketConnection::sendText(const char* data, size_t length)
{
    return m_channel->send(std::string(data, length));
}

bool PageWebSocketConnection::sendBinary(const uint8_t* data, size_t length)
{
    return m_channel->send(data, length);
}

void PageWebSocketConnection::close(unsigned short code, const std::string& reason)
{
    m_channel->close(code, reason);
}

size_t PageWebSocketConnection::bufferedAmount() const
{
    return m_channel->bufferedAmount();
}

void PageWebSocketConnection::documentEnded()
{
    if (!m_sink)
        return;
    m_sink.clear();
    // The page's wrapper may be collected from now on; the connection stays until its close is over.
    m_keptUntilClosed = shared_from_this();
    RefPtr<WebSocketChannel> channel = m_channel;
    channel->close(kGoingAway, "");
}

void PageWebSocketConnection::callSink(const char* type, JSCValue* argument)
{
    // The page's handler may show a message box, whose nested loop runs everything: the channel may close
    // and release the sink, the document may end, the script wrapper may let this object go. The sink's
    // own reference keeps the function (and its context) for the engine until the call has returned.
    JSCValuePtr sink = m_sink;
    if (!sink)
        return;
    JSCValuePtr result = adoptGObject(argument
        ? jsc_value_function_call(sink.get(), G_TYPE_STRING, type, JSC_TYPE_VALUE, argument, G_TYPE_NONE)
        : jsc_value_function_call(sink.get(), G_TYPE_STRING, type, G_TYPE_NONE));
}

JSCValuePtr PageWebSocketConnection::newSinkValue(const std::string& text) const
{
    return newStringValue(jsc_value_get_context(m_sink.get()), text);
}

// Every notification below may run the page's script: each keeps this connection alive until it returns.

void PageWebSocketConnection::didConnect()
{
    auto protectedThis = weak_from_this().lock();
    callSink("open");
}

void PageWebSocketConnection::didReceiveMessage(const std::string& text)
{
    auto protectedThis = weak_from_this().lock();
    if (!m_sink)
        return;
    JSCValuePtr value = newSinkValue(text);
    callSink("message", value.get());
}

void PageWebSocketConnection::didReceiveBinaryData(std::vector<uint8_t>&& data)
{
    auto protectedThis = weak_from_this().lock();
    if (!m_sink)
        return;
    JSCValuePtr value = newArrayBufferCopy(jsc_value_get_context(m_sink.get()), data.data(), data.size());
    callSink("message", value.get());
}

void PageWebSocketConnection::didReceiveMessageError(const std::string& reason)
{
    auto protectedThis = weak_from_this().lock();
    // The address stays out of the line: it may carry a token.
    reportError("a WebSocket connection failed", reason);
    callSink("error");
}

void PageWebSocketConnection::didClose(bool wasClean, unsigned short code, const std::string& reason)
{
    auto protectedThis = weak_from_this().lock();
    // A connection whose page has gone is let go from the main loop, not inside the channel's call.
    if (m_keptUntilClosed) {
        auto* kept = new std::shared_ptr<PageWebSocketConnection>(std::move(m_keptUntilClosed));
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, kept,
            deleteUserData<std::shared_ptr<PageWebSocketConnection>>);
    }
    // The last reference from here to the script object goes at the end: it may be collected from then on.
    JSCValuePtr sink = std::move(m_sink);
    if (!sink)
        return;
    JSCValuePtr reasonValue = newStringValue(jsc_value_get_context(sink.get()), reason);
    JSCValuePtr result = adoptGObject(jsc_value_function_call(sink.get(), G_TYPE_STRING, "close", G_TYPE_UINT,
        static_cast<unsigned>(code), JSC_TYPE_VALUE, reasonValue.get(), G_TYPE_BOOLEAN, wasClean, G_TYPE_NONE));
}

} // namespace quillorbit
