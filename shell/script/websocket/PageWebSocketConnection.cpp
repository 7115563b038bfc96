#include "PageWebSocketConnection.h"

#include "WebSocketChannel.h"
#include "WebSocketUrl.h"

#include <cstring>

namespace quillorbit {

PageWebSocketConnection* PageWebSocketConnection::create(const std::string& url, JSCValue* sink, WebSocketCookieProvider* cookies,
    const std::string& origin, const std::string& documentUrl)
{
    auto parsed = parseWebSocketUrl(url);
    if (!parsed)
        return nullptr;
    auto* connection = new PageWebSocketConnection(sink, cookies);
    connection->m_channel->connect(*parsed, origin, documentUrl);
    return connection;
}

PageWebSocketConnection::PageWebSocketConnection(JSCValue* sink, WebSocketCookieProvider* cookies)
    : m_channel(WebSocketChannel::create(*this, cookies))
    , m_sink(JSC_VALUE(g_object_ref(sink)))
{
}

PageWebSocketConnection::~PageWebSocketConnection()
{
    m_channel->disconnect();
    g_clear_object(&m_sink);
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

void PageWebSocketConnection::callSink(const char* type, JSCValue* argument)
{
    if (!m_sink)
        return;
    JSCValue* result = argument
        ? jsc_value_function_call(m_sink, G_TYPE_STRING, type, JSC_TYPE_VALUE, argument, G_TYPE_NONE)
        : jsc_value_function_call(m_sink, G_TYPE_STRING, type, G_TYPE_NONE);
    g_clear_object(&result);
}

void PageWebSocketConnection::didConnect()
{
    callSink("open");
}

void PageWebSocketConnection::didReceiveMessage(const std::string& text)
{
    if (!m_sink)
        return;
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(m_sink), bytes);
    g_bytes_unref(bytes);
    callSink("message", value);
    g_object_unref(value);
}

void PageWebSocketConnection::didReceiveBinaryData(std::vector<uint8_t>&& data)
{
    if (!m_sink)
        return;
    // The ArrayBuffer takes over a copy of its own.
    void* copy = g_malloc(data.size() ? data.size() : 1);
    if (!data.empty())
        std::memcpy(copy, data.data(), data.size());
    JSCValue* value = jsc_value_new_array_buffer(jsc_value_get_context(m_sink), copy, data.size(), g_free, copy);
    callSink("message", value);
    g_object_unref(value);
}

void PageWebSocketConnection::didReceiveMessageError()
{
    callSink("error");
}

void PageWebSocketConnection::didClose(bool wasClean, unsigned short code, const std::string& reason)
{
    JSCValue* sink = std::exchange(m_sink, nullptr);
    if (!sink)
        return;
    GBytes* bytes = g_bytes_new(reason.data(), reason.size());
    JSCValue* reasonValue = jsc_value_new_string_from_bytes(jsc_value_get_context(sink), bytes);
    g_bytes_unref(bytes);
    JSCValue* result = jsc_value_function_call(sink, G_TYPE_STRING, "close", G_TYPE_UINT, static_cast<unsigned>(code),
        JSC_TYPE_VALUE, reasonValue, G_TYPE_BOOLEAN, wasClean, G_TYPE_NONE);
    g_clear_object(&result);
    g_object_unref(reasonValue);
    // The last reference from here to the script object goes: it may be collected from now on.
    g_object_unref(sink);
}

} // namespace quillorbit
